/*
 * Runs a timed series of PMC reads over one library handle, listing the data of the latest good
 * read and a result line for each read. One click handler drives the whole series on the user
 * interface thread: it takes a handle, checks the length, then reads, waits and processes events
 * in a loop, and finally frees the handle. Because events are processed inside that loop, other
 * handlers can run in the middle of a series. The running_ flag keeps them from starting a second
 * series or closing the form, and mStopRead tells the loop to end.
 */
#include "ethdiag/ui/frmpmctest.h"
#include "foundation/ui/uitext.h"

#include "ethdiag/pmcread.h"
#include "ethdiag/probecontext.h"
#include "ethdiag/probeview.h"

#include "foundation/promptservice.h"
#include "foundation/ui/dialogframe.h"
#include "foundation/stopsignals.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/textfit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QStringList>

#include <limits>
#include <poll.h>

namespace qel::ethdiag::ui {

using foundation::ui::place;
using foundation::ui::qs;
using foundation::ui::str;

namespace {

// These bounds go with boxes whose value is then cast to int32_t.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

}  // namespace

FrmPmcTest::FrmPmcTest(ProbeContext& ctx, ProbeView& main, PmcTestHooks hooks, QWidget* parent)
    : QDialog(parent), ctx_(ctx), main_(main), hooks_(std::move(hooks)) {
    setObjectName("frmPmcTest");
    // A title bar without a close box.
    foundation::ui::setDialogFrame(this, foundation::ui::DialogButtons::none);
    setModal(false);
    setWindowTitle("PMC Read Test");

    // Labels 0 to 4 caption the five input rows, 5 and 6 the two lists.
    for (int i = 0; i < 7; ++i) {
        Label1[i] = new QLabel(this);
        Label1[i]->setObjectName(QString("Label1_%1").arg(i));
        Label1[i]->setTextFormat(Qt::PlainText);
    }
    cmbPmcAddr = new QComboBox(this);
    cmbPmcAddr->setObjectName("cmbPmcAddr");
    txtPmcStart = new QLineEdit("0", this);
    txtPmcStart->setObjectName("txtPmcStart");
    txtPmcLen = new QLineEdit("1", this);
    txtPmcLen->setObjectName("txtPmcLen");
    txtCount = new QLineEdit("10", this);
    txtCount->setObjectName("txtCount");
    lblCount = new QLabel(this);
    lblCount->setObjectName("lblCount");
    lblCount->setFrameShape(QFrame::Box);
    lblCount->setTextFormat(Qt::PlainText);
    txtSleep = new QLineEdit("1000", this);
    txtSleep->setObjectName("txtSleep");
    lstData = new QListWidget(this);
    lstData->setObjectName("lstData");
    // Uniform sizes spare the list from measuring each item, which holds as long as the lines
    // share one height.
    lstData->setUniformItemSizes(true);
    lstResult = new QListWidget(this);
    lstResult->setObjectName("lstResult");
    lstResult->setUniformItemSizes(true);
    cmdRead = new QPushButton(this);
    cmdRead->setObjectName("cmdRead");
    cmdStop = new QPushButton(this);
    cmdStop->setObjectName("cmdStop");
    cmdStop->setEnabled(false);
    cmdClose = new QPushButton(this);
    cmdClose->setObjectName("cmdClose");
    // A buddy lets the mnemonic in a caption move the focus to its input box.
    Label1[0]->setBuddy(cmbPmcAddr);
    Label1[1]->setBuddy(txtPmcStart);
    Label1[2]->setBuddy(txtPmcLen);
    Label1[3]->setBuddy(txtCount);
    Label1[4]->setBuddy(txtSleep);

    // Design positions in twips: five rows of inputs with the buttons beside them, then the
    // two lists. A little wider than the classic window, so the buttons' captions fit.
    for (int row = 0; row < 5; ++row) place(Label1[row], 60, 150 + row * 360, 1000, 255);
    // Each box starts 30 twips above its caption. In the last row the caption is at 150 + 4 * 360
    // = 1590 and txtSleep at 1560.
    place(cmbPmcAddr, 1080, 120, 840, 300);
    place(txtPmcStart, 1080, 480, 840, 300);
    place(txtPmcLen, 1080, 840, 840, 300);
    place(txtCount, 1080, 1200, 400, 300);
    place(lblCount, 1500, 1200, 420, 300);
    place(txtSleep, 1080, 1560, 840, 300);
    place(cmdRead, 2040, 120, 1095, 375);
    place(cmdStop, 2040, 540, 1095, 375);
    place(cmdClose, 2040, 960, 1095, 375);
    place(Label1[5], 60, 1980, 3075, 255);
    place(lstData, 60, 2250, 3075, 2100);
    place(Label1[6], 60, 4470, 3075, 255);
    place(lstResult, 60, 4740, 3075, 2160);
    setFixedSize(foundation::ui::pixelsX(this, 3195), foundation::ui::pixelsY(this, 7020));

    connect(cmdRead, &QPushButton::clicked, this, [this] { cmdRead_Click(); });
    connect(cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });

    // The load.
    for (const char* kind : kPmcAddressKinds) cmbPmcAddr->addItem(kind);
    // Preselects the tenth kind. The index itself is passed on as the address type, so the order
    // of kPmcAddressKinds matters.
    cmbPmcAddr->setCurrentIndex(9);
    LoadCaptions();
    foundation::ui::fitFormTexts(this);
}

// Caption numbers follow the label index: Label1[0] takes 137 and Label1[6] takes 143, with the
// buttons continuing at 144.
void FrmPmcTest::LoadCaptions() {
    for (int i = 0; i < 7; ++i) Label1[i]->setText(qs(Pmc_Caption(ctx_, 137 + i)));
    cmdRead->setText(qs(Pmc_Caption(ctx_, 144)));
    cmdStop->setText(qs(Pmc_Caption(ctx_, 145)));
    cmdClose->setText(qs(Pmc_Caption(ctx_, 146)));
}

// Ignored during a series, since cmdRead_Click is still on the stack and uses these widgets.
// done() sends no close event, so the refusal in closeEvent does not stop it.
void FrmPmcTest::cmdClose_Click() {
    if (!running_) done(QDialog::Rejected);
}

void FrmPmcTest::closeEvent(QCloseEvent* event) {
    // Only the Close button closes the window.
    event->ignore();
}

// Waits between two reads. A hook replaces the wait entirely. Zero or negative intervals return at
// once, which matters because poll() takes a negative timeout as endless. Without a valid
// descriptor poll() gets no entries and just sleeps. It does not read the pipe, so a stop signal
// stays there to be handled.
void FrmPmcTest::pause(int32_t ms) {
    if (hooks_.pause) {
        hooks_.pause(ms);
        return;
    }
    // A stop taken while the read ran (its signal already read from the pipe) is not
    // waited out.
    if (ms <= 0 || mStopRead) return;
    // The window blocks for the interval; a stop signal cuts it short, so the program can
    // still end in order.
    pollfd p{foundation::StopSignals::readFd(), POLLIN, 0};
    ::poll(&p, p.fd >= 0 ? 1 : 0, ms);
}

void FrmPmcTest::cmdRead_Click() {
    if (running_) return;
    running_ = true;
    cmdRead->setEnabled(false);
    cmdClose->setEnabled(false);
    const NoxlibCalls* lib = hooks_.noxlib ? hooks_.noxlib() : Probe_Noxlib();
    uint16_t handle = 0;
    bool connected = false;
    // The lambda lets each failure return early and still reach the cleanup below it.
    [&] {
        if (!lib || !lib->rdpmcrng || !lib->pmcdtailerr) {
            ctx_.prompt.show("Cannot load the CNC library (Noxlib32)", "", foundation::kPromptOk);
            return;
        }
        const std::string address = main_.addressText();
        const auto port = static_cast<uint16_t>(Pmc_BoxNumber(main_.tcpPortText(), 0, 65535));
        const auto timeout = static_cast<int32_t>(Pmc_BoxNumber(main_.timeoutText(), -32768, 32767));
        const int16_t rc = lib->allclibhndl3(address.c_str(), port, timeout, &handle);
        if (rc != 0) {
            ctx_.prompt.show("Allocate Handle error=" + std::to_string(rc), "", foundation::kPromptOk);
            return;
        }
        // Set before the length check, so that a rejected length also gives the handle back.
        connected = true;
        // The count checked here serves every read of the series, so a box changed meanwhile
        // cannot ask for more than a read holds.
        const auto bytes = static_cast<int32_t>(Pmc_BoxNumber(str(txtPmcLen->text()), kInt32Min, kInt32Max));
        if (bytes < 1 || bytes > kPmcMaxBytes) {
            ctx_.prompt.show(Pmc_LengthErrorText(ctx_), "", foundation::kPromptOk);
            return;
        }
        // Cleared after the checks, so a start that fails leaves the earlier results on view.
        lstResult->clear();
        const auto interval = static_cast<int32_t>(Pmc_BoxNumber(str(txtSleep->text()), kInt32Min, kInt32Max));
        const auto reads = static_cast<int32_t>(Pmc_BoxNumber(str(txtCount->text()), kInt32Min, kInt32Max));
        cmdStop->setEnabled(true);
        // A Stop click made during the blocking wait is queued, delivered by processEvents() and
        // seen by the check after it. If it arrives while ReadOnce processes events, pause()
        // returns at once unless a hook is set. The last read is followed by a wait too. A count
        // of zero or less skips the loop and goes straight to the closing time line.
        for (int32_t n = 1; n <= reads; ++n) {
            frmPmcTest_ReadOnce(*lib, handle, n, bytes);
            lblCount->setText(QString::number(n));
            pause(interval);
            QApplication::processEvents();
            if (mStopRead) {
                mStopRead = false;
                return;
            }
        }
        const QLocale locale = QLocale::system();
        const QDateTime at = hooks_.now ? hooks_.now() : QDateTime::currentDateTime();
        // A series that was not stopped ends with the date and time. Removing 't' drops the time
        // zone from the long format, so "HH:mm:ss t" becomes "HH:mm:ss" after trimming.
        lstResult->addItem(locale.toString(at.date(), QLocale::ShortFormat) + " " +
                           at.time().toString(locale.timeFormat(QLocale::LongFormat).remove('t').trimmed()));
        lstResult->setCurrentRow(lstResult->count() - 1);
    }();
    if (connected) lib->freelibhndl(handle);
    cmdStop->setEnabled(false);
    cmdRead->setEnabled(true);
    cmdClose->setEnabled(true);
    // Clears a stop request left over from this series, which would otherwise end the next one
    // after its first read.
    mStopRead = false;
    running_ = false;
    // Called last, so the callback finds the handle released and the form idle.
    if (seriesEnded) seriesEnded();
}

// Start address and kind are taken from the form anew for each read, so edits made during a series
// count from the next read, while the length stays as checked at the start. After a failed read
// the data list keeps the last good data.
void FrmPmcTest::frmPmcTest_ReadOnce(const NoxlibCalls& lib, uint16_t handle, int32_t n, int32_t count) {
    const auto first = static_cast<uint16_t>(Pmc_BoxNumber(str(txtPmcStart->text()), 0, 65535));
    const auto type = static_cast<int16_t>(cmbPmcAddr->currentIndex());
    // The qualifier is needed, as the bare name would find this method instead of the free
    // function.
    const PmcReadOutcome out = ethdiag::frmPmcTest_ReadOnce(lib, handle, type, first, count, n);
    if (out.ok) {
        lstData->clear();
        QStringList lines;
        lines.reserve(static_cast<qsizetype>(out.dataLines.size()));
        for (const std::string& l : out.dataLines) lines.push_back(qs(l));
        lstData->addItems(lines);
        lstData->setCurrentRow(0);
        // After a good read, a result list already holding 32767 lines is emptied before the new
        // line goes in.
        if (lstResult->count() >= 32767) lstResult->clear();
    }
    lstResult->addItem(qs(out.resultLine));
    lstResult->setCurrentRow(lstResult->count() - 1);
    // Lets the new lines be painted before pause() blocks the thread.
    QApplication::processEvents();
}

}  // namespace qel::ethdiag::ui
