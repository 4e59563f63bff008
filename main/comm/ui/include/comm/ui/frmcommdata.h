#pragma once
// The CNC data dialog: the modal window that updates CNC data files from the PC or uploads
// them to PC files, one item at a time, with Skip, Upload All and Cancel. A thin Qt form of
// FrmCommDataView over FrmCommDataCore.
#include "comm/frmcommdatacore.h"

#include "foundation/ui/dialogparts.h"
#include "foundation/ui/forms.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;

namespace qel::comm::ui {

class FrmCommData : public foundation::ui::CoreDialog {
public:
    // Loads at once from the session's communication parameters: captions, queue, layout,
    // the first item, placement near the point of a drop.
    FrmCommData(foundation::MainContext& ctx, foundation::SessionState& state, QelCommLib& comm,
                EventPump& pump, MainWindowServices& main);
    ~FrmCommData() override;

    FrmCommDataCore& core() { return *core_; }
    const FrmCommDataCore& core() const { return *core_; }

    QLabel* lblFirst;
    QLabel* lblFileName;
    QLineEdit* txtFileName;
    QLabel* lblDataType;
    QComboBox* cmbDataType;
    QLabel* lblPath;
    QComboBox* cmbPath;
    QLabel* lblLast;
    QListWidget* lstSource;
    QPushButton* cmdOK;
    QPushButton* cmdAll;
    QPushButton* cmdSkip;
    QPushButton* cmdCAN;
    QStatusBar* sbarComm;

    // Esc and the window's close: the Cancel button.
    void reject() override;

protected:
    void firstShown() override;

private:
    class View;
    friend class View;

    QWidget* widget(CommDataControl c) const;

    MainWindowServices& main_;
    foundation::ui::FrmMsgDialog overwrite_;
    std::unique_ptr<foundation::ListBox> listBox_;
    std::unique_ptr<View> view_;
    foundation::ui::LayoutItems<CommDataControl> items_;
    std::unique_ptr<FrmCommDataCore> core_;
    foundation::ui::WaitCursor waitCursor_;
};

}  // namespace qel::comm::ui
