#pragma once
// The transfer dialog: the modal window through which the user downloads, uploads, deletes,
// renames and creates folders on the CNC side, with progress, Cancel, the overwrite
// question and the folder-transfer results. A thin Qt form of FrmCommView over FrmCommCore.
#include "comm/frmcommcore.h"

#include "foundation/ui/forms.h"
#include "foundation/ui/qtlayout.h"

#include <QDialog>

#include <array>
#include <map>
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

class FrmComm : public QDialog {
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
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    class View;
    friend class View;

    QWidget* widget(CommControl c) const;
    void place();

    foundation::MainContext& ctx_;
    foundation::SessionState& state_;
    MainWindowServices& main_;
    foundation::ui::FrmMsgDialog overwrite_;
    std::unique_ptr<foundation::ListBox> listBox_;
    std::unique_ptr<View> view_;
    std::map<CommControl, std::unique_ptr<foundation::ui::QtLayoutItem>> items_;
    std::unique_ptr<FrmCommCore> core_;
    bool laidOut_ = false;
    bool waitCursor_ = false;
    bool firstShow_ = true;
};

}  // namespace qel::comm::ui
