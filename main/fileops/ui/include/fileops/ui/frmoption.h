#pragma once
// The options dialog: paging and refresh of the PC list, its double-click action, the
// outside viewer and editor, the CNC-side trees' speed and the FTP transfer type, on three
// tabs. It works on the session's values only: OK checks and stores them, Cancel keeps them.
#include "fileops/optionlayout.h"
#include "fileops/optionrules.h"
#include "fileops/pathchooser.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qel::foundation {
struct MainContext;
struct SessionState;
}  // namespace qel::foundation

namespace qel::fileops::ui {

class FrmOption : public QDialog {
public:
    // The chooser the "..." buttons open (the real one unless a test gives another).
    using Chooser = std::function<void(PathDlgValues&, QWidget* owner)>;

    // transferTypeShown runs after OK has stored the values (the CNC status bar's mark).
    FrmOption(foundation::MainContext& ctx, foundation::SessionState& session, QWidget* owner,
              std::function<void()> transferTypeShown = {}, Chooser chooser = {});
    ~FrmOption() override;

    // Captions, layout, values and placement.
    void Form_Load();

    QTabWidget* sstOption;
    std::map<int, QGroupBox*> fraOption;
    std::map<int, QGroupBox*> fraOptionSub;
    std::map<int, QCheckBox*> chkOption;
    std::map<int, QRadioButton*> optOption;
    std::map<int, QLabel*> lblOption;
    std::map<int, QLineEdit*> txtOption;
    std::map<int, QPushButton*> cmdOption;
    QPushButton* cmdOK;
    QPushButton* cmdCAN;

    // The handlers by index, as the controls run them.
    void cmdOK_Click();
    void cmdCAN_Click();
    void cmdOption_Click(int index);
    void Select_OptionButton(int index);
    void Set_CheckOption(int index, int value);
    void Set_CommandText(int index, const std::string& text);

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Set_Captions();
    void Arrange_Controls();
    void Load_Options();
    bool Check_Options();
    void Save_Options();
    void Show_OptionError(int32_t error);
    std::string text(int32_t n) const;
    QButtonGroup* groupOf(int index) const;

    foundation::MainContext& ctx_;
    foundation::SessionState& session_;
    std::function<void()> transferTypeShown_;
    Chooser chooser_;
    std::map<int, QButtonGroup*> groups_;
    class LayoutView;
    std::unique_ptr<LayoutView> layoutView_;
    bool mInArrange = false;
    bool mInSelect = false;
    bool mInCheck = false;
};

// Shows the options dialog modally over owner.
void Option_Show(foundation::MainContext& ctx, foundation::SessionState& session, QWidget* owner,
                 std::function<void()> transferTypeShown);

}  // namespace qel::fileops::ui
