#pragma once
// The PMC read test window: one range of PMC bytes read again and again over the CNC
// library with the main window's address, port and time-out (never an access code), with a
// pause between reads. Not modal; no close box, so only Close closes it.
#include "ethdiag/cncinfotest.h"

#include <QDateTime>
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qel::ethdiag {
struct ProbeContext;
class ProbeView;
}  // namespace qel::ethdiag

namespace qel::ethdiag::ui {

struct PmcTestHooks {
    // The pause after each read, in ms; empty: the window blocks for it (a stop signal cuts
    // it short).
    std::function<void(int32_t)> pause;
    // The completion time; empty: now.
    std::function<QDateTime()> now;
    // The CNC library; empty: the program's binding.
    std::function<const NoxlibCalls*()> noxlib;
};

class FrmPmcTest : public QDialog {
public:
    // main: the window whose address, port and time-out the reads use (borrowed).
    FrmPmcTest(ProbeContext& ctx, ProbeView& main, PmcTestHooks hooks, QWidget* parent);

    // The series of reads; returns when it has ended.
    void cmdRead_Click();
    void cmdStop_Click() { mStopRead = true; }
    void cmdClose_Click();
    // One read and its lines.
    void frmPmcTest_ReadOnce(const NoxlibCalls& lib, uint16_t handle, int32_t n, int32_t count);

    bool running() const { return running_; }
    // Called after each series (the main window ends the program then when asked to).
    std::function<void()> seriesEnded;

    std::array<QLabel*, 7> Label1{};
    QComboBox* cmbPmcAddr;
    QLineEdit* txtPmcStart;
    QLineEdit* txtPmcLen;
    QLineEdit* txtCount;
    QLabel* lblCount;
    QLineEdit* txtSleep;
    QListWidget* lstData;
    QListWidget* lstResult;
    QPushButton* cmdRead;
    QPushButton* cmdStop;
    QPushButton* cmdClose;

    bool mStopRead = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape does not close the window: only Close does.
    void reject() override {}

private:
    void LoadCaptions();
    void pause(int32_t ms);

    ProbeContext& ctx_;
    ProbeView& main_;
    PmcTestHooks hooks_;
    bool running_ = false;
};

}  // namespace qel::ethdiag::ui
