#pragma once
// The PC file dialog: the modal window through which the user deletes, renames and pastes PC
// files and creates folders, with its questions, status line and Cancel. A thin Qt form of
// FrmFileView over FrmFileCore.
#include "fileops/frmfilecore.h"

#include "comm/ui/qteventpump.h"
#include "foundation/ui/dialogparts.h"
#include "foundation/ui/forms.h"

#include <array>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace qel::fileops::ui {

class FrmFile : public foundation::ui::CoreDialog {
public:
    // Loads at once from the session's values: captions, source list, layout, placement
    // near the main window or at the point of a drop. A paste without destination has shown
    // its box and is closed: core().unloaded() tells, and the dialog is not to be shown.
    FrmFile(foundation::MainContext& ctx, foundation::SessionState& state, comm::MainWindowServices& main,
            PcSide& pc, PcFs& fs);
    ~FrmFile() override;

    FrmFileCore& core() { return *core_; }

    QLabel* lblSource;
    QLabel* lblSourcePath;
    QListWidget* lstSource;
    QLineEdit* txtSource;
    QLabel* lblDestination;
    QLineEdit* txtDestination;
    QLabel* lblDestinationPath;
    QGroupBox* fraOption;
    std::array<QRadioButton*, 3> optOption{};
    QPushButton* cmdOK;
    QPushButton* cmdCAN;
    QStatusBar* sbarFile;

    // Esc: the Cancel button (closes only while no operation runs).
    void reject() override;

protected:
    void firstShown() override;
    void resized() override;
    void moved() override;
    // The window manager's close button is not offered; a close from outside is ignored.
    void closeEvent(QCloseEvent* event) override;

private:
    class View;
    friend class View;

    QWidget* widget(FileControl c) const;
    void place();

    foundation::SessionState& state_;
    comm::MainWindowServices& main_;
    comm::ui::QtEventPump pump_;
    foundation::ui::FrmMsgDialog overwrite_;
    std::unique_ptr<foundation::ListBox> listBox_;
    std::unique_ptr<View> view_;
    foundation::ui::LayoutItems<FileControl> items_;
    std::unique_ptr<FrmFileCore> core_;
};

}  // namespace qel::fileops::ui
