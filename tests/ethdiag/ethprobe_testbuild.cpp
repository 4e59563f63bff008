// Ethprobe as the tests run it: the program with a recording prompt service.
//   QEL_TEST_RECORD      file that gets one line per box ("prompt<TAB>flags<TAB>title<TAB>text",
//                        CR and LF written as \r and \n), the window's state before the
//                        start-up's test run ("run") and once it is loaded ("loaded"): the
//                        boxes' texts, the tabs, the captions and the result list
//   QEL_TEST_CLOSE       "loaded": close the window once it is loaded
//   QEL_TEST_NO_ICMP     non-empty: no ICMP socket opens
//   QEL_TEST_NOXLIB_DIR  the folder the CNC library is looked for in
//   QEL_TEST_SCRIPTED    non-empty: the tests only record that they ran, and pass
//   QEL_TEST_PACE_MS     the slices of the wait after each echo request (default 250)
//   QEL_TEST_SCREENSHOT  file that gets a picture of the window once it is loaded
//   QEL_TEST_PMC_PORT    once loaded, a PMC read series of 100 reads a minute apart starts
//                        against 127.0.0.1 on this port ("pmc" is recorded before it)
//   QEL_TEST_FTP_PORT    once loaded, the FTP tab's Connect Test runs against 127.0.0.1 on
//                        this port as QEL_TEST_FTP_USER with QEL_TEST_FTP_PASSWORD ("ftp" is
//                        recorded before it)
//   QEL_TEST_CNC_PORT    once loaded, Get CNC Info. runs against 127.0.0.1 on this port with
//                        the time-out QEL_TEST_CNC_TIMEOUT in seconds ("cnc" is recorded
//                        before it)
// Every box is answered with its default button.
#include "ethdiag/probecontext.h"
#include "ethdiag/runner.h"
#include "ethdiag/ui/ethprobe.h"
#include "ethdiag/ui/frmpmctest.h"

#include "foundation/promptservice.h"
#include "testsupport/recordfile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

using namespace qel::foundation;
using qel::ethdiag::ui::Form1;

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void record(const std::string& line) { qel::test::appendRecord(line + "\n"); }

using qel::test::escapedRecord;

std::string s(const QString& q) { return escapedRecord(q.toStdString()); }

class RecordingPrompt : public PromptService {
public:
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        record("prompt\t" + std::to_string(flags) + "\t" + escapedRecord(effectiveTitle(title)) + "\t" +
               escapedRecord(text));
        return defaultAnswer(flags);
    }
};

class RecordingTests : public qel::ethdiag::ProbeTests {
public:
    qel::ethdiag::ProbeContext* ctx = nullptr;
    bool Form1_PingTest() override {
        record("test\tping");
        ctx->mTesting = false;
        ctx->mStopRequest = false;
        return true;
    }
    bool Form1_GetCncInfoTest() override { return pass("cnc"); }
    bool Form1_ServerApiTest() override { return pass("api"); }
    bool Form1_FtpConnectTest() override { return pass("ftp"); }

private:
    static bool pass(const char* name) {
        record(std::string("test\t") + name);
        return true;
    }
};

void recordState(const char* when, Form1& w) {
    record(std::string("state\t") + when);
    std::string tabs;
    for (int i = 0; i < 5; ++i) tabs += w.tabMode->isTabVisible(i) ? '1' : '0';
    record("tab\t" + std::to_string(w.tabMode->currentIndex()) + "\t" + tabs + "\t" +
           (w.cmdAllTest->isVisibleTo(&w) ? "all" : "-") + "\t" + (w.mnuPMC->isVisible() ? "pmc" : "-") + "\t" +
           (w.windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? "top" : "-"));
    record("code\t" + s(w.txtAccessCode->text()) + "\t" + (w.chkAccessCode->isChecked() ? "1" : "0") + "\t" +
           (w.txtAccessCode->echoMode() == QLineEdit::Normal ? "clear" : "hidden"));
    record("ftp\t" + s(w.txtFtpUsername->text()) + "\t" + s(w.txtFtpPasswd->text()));
    record("boxes\t" + s(w.cmbIPAddr->currentText()) + "\t" + s(w.txtPingReqCount->text()) + "\t" +
           s(w.txtTcpPortNo->text()) + "\t" + s(w.txtNoxlibTimeOut->text()));
    record("caption\t" + s(w.windowTitle()) + "\t" + s(w.cmdPing->text()) + "\t" + s(w.tabMode->tabText(4)));
    for (int i = 0; i < w.lstResult->count(); ++i) record("line\t" + s(w.lstResult->item(i)->text()));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RecordingPrompt prompt;
    qel::ethdiag::ui::EthprobeHooks hooks;
    RecordingTests scripted;
    if (!envText("QEL_TEST_SCRIPTED").empty()) hooks.tests = &scripted;
    if (!envText("QEL_TEST_NO_ICMP").empty())
        hooks.icmpOpener = [](int, int, int) {
            errno = EPERM;
            return -1;
        };
    hooks.noxlibSearchPath = envText("QEL_TEST_NOXLIB_DIR");
    if (!envText("QEL_TEST_PACE_MS").empty()) hooks.pacerSliceMs = std::atoi(envText("QEL_TEST_PACE_MS").c_str());
    hooks.window.beforeRun = [&](Form1& w) {
        scripted.ctx = &w.context();
        recordState("run", w);
    };
    const std::string closeOn = envText("QEL_TEST_CLOSE");
    hooks.loaded = [closeOn, &scripted](Form1& w) {
        scripted.ctx = &w.context();
        recordState("loaded", w);
        const std::string shot = envText("QEL_TEST_SCREENSHOT");
        if (!shot.empty()) {
            QDir().mkpath(QFileInfo(QString::fromStdString(shot)).absolutePath());
            w.grab().save(QString::fromStdString(shot));
        }
        if (closeOn == "loaded") QTimer::singleShot(0, &w, [&w] { w.close(); });
        const std::string pmcPort = envText("QEL_TEST_PMC_PORT");
        if (!pmcPort.empty()) {
            w.cmbIPAddr->setEditText("127.0.0.1");
            w.txtTcpPortNo->setText(QString::fromStdString(pmcPort));
            w.mnuPMC->trigger();
            w.pmcTest()->txtCount->setText("100");
            w.pmcTest()->txtSleep->setText("60000");
            record("pmc");
            QTimer::singleShot(0, w.pmcTest(), [&w] { w.pmcTest()->cmdRead->click(); });
        }
        const std::string ftpPort = envText("QEL_TEST_FTP_PORT");
        if (!ftpPort.empty()) {
            w.cmbIPAddr->setEditText("127.0.0.1");
            w.context().mFtpPort = static_cast<uint16_t>(std::atoi(ftpPort.c_str()));
            w.txtFtpUsername->setText(QString::fromStdString(envText("QEL_TEST_FTP_USER")));
            w.txtFtpPasswd->setText(QString::fromStdString(envText("QEL_TEST_FTP_PASSWORD")));
            record("ftp");
            QTimer::singleShot(0, &w, [&w] { w.cmdFtpConnect->click(); });
        }
        const std::string cncPort = envText("QEL_TEST_CNC_PORT");
        if (!cncPort.empty()) {
            w.cmbIPAddr->setEditText("127.0.0.1");
            w.txtTcpPortNo->setText(QString::fromStdString(cncPort));
            w.txtNoxlibTimeOut->setText(QString::fromStdString(envText("QEL_TEST_CNC_TIMEOUT")));
            record("cnc");
            QTimer::singleShot(0, &w, [&w] { w.cmdGetInfo->click(); });
        }
    };
    return qel::ethdiag::ui::Ethprobe_Run(prompt, std::vector<std::string>(argv + 1, argv + argc), hooks);
}
