#pragma once
// The transfer result view: every line of a folder transfer's result file with its type,
// process, result and message, and the counts of successes, failures and skips for folders
// and files. OK is the only way out.
#include "comm/frmresultviewcore.h"
#include "comm/mainwindowservices.h"

#include "foundation/ui/dialogparts.h"
#include "foundation/ui/qtlayout.h"

#include <array>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace qel::foundation {
struct MainContext;
struct SessionState;
}  // namespace qel::foundation

namespace qel::comm::ui {

class FrmResultView : public foundation::ui::CoreDialog {
public:
    // Reads the session's result inputs and builds the whole content.
    FrmResultView(foundation::MainContext& ctx, foundation::SessionState& state, MainWindowServices& main,
                  QWidget* owner);
    ~FrmResultView() override;

    // 1 after OK closed the view.
    int32_t PushButton() const { return pushButton_; }
    const ResultCounts& counts() const { return counts_; }
    const FrmResultViewCore& core() const { return core_; }

    QPushButton* cmdOK;
    QLabel* lblFirst;
    foundation::ui::PathLabel* lblSecond;
    QTreeWidget* lvwSource;
    QFrame* fraAmount;
    std::array<QLabel*, 3> lblRes{};
    std::array<QLabel*, 3> lblResOK{};
    std::array<QLabel*, 3> lblResNG{};
    std::array<QLabel*, 3> lblResPass{};
    std::array<QLabel*, 3> lblObject{};

    // Closes the view as OK does (the program's orderly close); Esc and the window's own
    // close do nothing.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resized() override;
    void moved() override;

private:
    void Setup_Screen();
    void Set_CountColors();
    void Set_ListColumns();
    void Show_Counts();
    void placeOverOwner();
    void fitFolderLabel();

    foundation::MainContext& ctx_;
    foundation::SessionState& state_;
    MainWindowServices& main_;
    FrmResultViewCore core_;
    std::vector<std::unique_ptr<foundation::ui::QtLayoutItem>> owned_;
    ResultViewItems items_;
    ResultCounts counts_;
    int32_t pushButton_ = 0;
    bool cursorPushed_ = false;
    int folderWidth_ = 0;  // the folder label's width with the whole folder
};

}  // namespace qel::comm::ui
