#pragma once
// The transfer dialog: the modal window through which the user downloads, uploads, deletes,
// renames and creates folders on the CNC side, with progress, Cancel, the overwrite
// question and the folder-transfer results. A thin Qt form of FrmCommView over FrmCommCore.
#include "comm/frmcommcore.h"

#include "foundation/ui/dialogparts.h"
#include "foundation/ui/forms.h"

#include <array>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;

namespace qel::comm::ui {

class FrmComm : public foundation::ui::CoreDialog {
public:
    // Loads at once from the session's communication parameters: captions, source list,
    // layout, placement near the point of a drop.
    FrmComm(foundation::MainContext& ctx, foundation::SessionState& state, QelCommLib& comm, EventPump& pump,
            MainWindowServices& main);
    ~FrmComm() override;

    FrmCommCore& core() { return *core_; }
    const FrmCommCore& core() const { return *core_; }

    QLabel* lblSource;
    QLabel* lblDestination;
    QListWidget* lstSource;
    QLineEdit* txtSource;
    QLineEdit* txtDestination;
    QLabel* lblPaths;
    QComboBox* cmbPaths;
    QGroupBox* fraOption;
    std::array<QCheckBox*, kOptionCount> chkOption{};
    QPushButton* cmdOK;
    QPushButton* cmdCAN;
    QStatusBar* sbarComm;

    // Esc and the window's close: the Cancel button.
    void reject() override;

protected:
    void firstShown() override;
    void resized() override;
    void moved() override;

private:
    class View;
    friend class View;

    QWidget* widget(CommControl c) const;

    foundation::MainContext& ctx_;
    foundation::SessionState& state_;
    MainWindowServices& main_;
    foundation::ui::FrmMsgDialog overwrite_;
    std::unique_ptr<foundation::ListBox> listBox_;
    std::unique_ptr<View> view_;
    foundation::ui::LayoutItems<CommControl> items_;
    std::unique_ptr<FrmCommCore> core_;
    foundation::ui::WaitCursor waitCursor_;
};

}  // namespace qel::comm::ui
