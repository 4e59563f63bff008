#pragma once
// The diagnosis window: the address box, the five test tabs and the one result list every
// test writes into; its load handler is the program's start-up.
#include "ethdiag/history.h"
#include "ethdiag/probeview.h"
#include "ethdiag/startup.h"
#include "ethdiag/ui/frmpmctest.h"
#include "foundation/ui/inputblock.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QUrl;

namespace qel::ethdiag {
class IcmpEcho;
class ProbeTests;
struct ProbeContext;
}  // namespace qel::ethdiag

namespace qel::ethdiag::ui {

class FrmAbout;

// Opens a file with the desktop's own program for its type; tests record instead.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing could be started for it.
    virtual bool open(const QUrl& url) = 0;
};

struct Form1Hooks {
    // Just before the start-up's test run (tests).
    std::function<void(class Form1&)> beforeRun;
    // Opens the services file; null: the desktop's opener.
    UrlOpener* opener = nullptr;
    // The PMC read test window's pause, clock and library.
    PmcTestHooks pmc;
};

class Form1 : public QMainWindow, public ProbeView {
public:
    // tests: the tests the buttons and the runner call (borrowed).
    Form1(ProbeContext& ctx, IcmpEcho& echo, ProbeTests& tests, Form1Hooks hooks = {});
    ~Form1() override;

    // The load handler: the start-up steps, and the test run when the command line names a
    // target. args: the arguments after the program's name.
    void Form_Load(const ProbeStore& store, const std::vector<std::string>& args);
    // The unload handler: the echo handle closed, the history saved, the about box gone.
    void Form_Unload();
    bool unloaded() const { return unloaded_; }

    // A signal asked the program to end: a running test stops, then the window unloads.
    void endRequested();

    // ProbeView.
    void AddToList(const std::string& line) override;
    void ClearList() override;
    void processEvents() override;
    void setWaitCursor(bool on) override;
    void Form1_SetBusy(bool busy) override;
    std::string addressText() const override;
    std::string pingCountText() const override;
    std::string tcpPortText() const override;
    std::string timeoutText() const override;
    bool accessCodeChecked() const override;
    std::string accessCodeText() const override;
    std::string ftpUserText() const override;
    std::string ftpPasswordText() const override;
    void setPingCaption(const std::string& caption) override;
    void setQ7ApiCaption(const std::string& caption) override;
    void addAddressToHistory() override;

    // The handlers.
    void cmdPing_Click();
    void cmdAllTest_Click();
    void cmdAllFtpTest_Click();
    void cmdGetInfo_Click();
    void cmdFtpConnect_Click();
    // A second press while the server API test runs raises the stop request.
    void Form1_cmdQ7Api_Click();
    void chkAccessCode_Click();
    void lstResult_DblClick();
    void mnuHelpSub_Click();
    // Shows the PMC read test window, not modal.
    void mnuPMC_Click();
    // The server's UDP port from the services file into lblQ7UdpPortNo; always false.
    bool Form1_ShowQ7UdpPortNo();
    // Hands the services file to the desktop's opener; a box when that fails.
    void Form1_OpenServicesFile();
    // The ping count's check on leaving its box: false (after the box) for a value that is
    // not a number from 0 to 2147483647.
    bool txtPingReqCount_Validate();

    ProbeContext& context() const { return ctx_; }

    // The lines of the result list.
    std::vector<std::string> listLines() const;
    FrmAbout* aboutBox() const { return about_.get(); }
    FrmPmcTest* pmcTest() const { return pmc_.data(); }

    // The PMC read test window was opened.
    bool LoadPmcTest = false;

    // Controls, by their names.
    QLabel* lblIpAddr;
    QComboBox* cmbIPAddr;
    QTabWidget* tabMode;
    QListWidget* lstResult;
    QLabel* lblPingCount;
    QLineEdit* txtPingReqCount;
    QPushButton* cmdPing;
    QPushButton* cmdAllTest;
    QLabel* lblTimeOut;
    QLineEdit* txtNoxlibTimeOut;
    QLabel* lblPortNo;
    QLineEdit* txtTcpPortNo;
    QCheckBox* chkAccessCode;
    QLineEdit* txtAccessCode;
    QLabel* lblAccessCode;
    QPushButton* cmdGetInfo;
    QLabel* lblTestCount;
    QLineEdit* txtQ7ApiTestCount;
    QPushButton* cmdQ7Api;
    QLabel* lblStatus;
    QLabel* lblQ7ServerStatus;
    std::array<QPushButton*, 2> cmdStartStopQ7Server{};
    QPushButton* cmdQ7ServerDebug;
    QLabel* lblPcUdpSetting;
    QLabel* lblQ7UdpPortNo;
    QLabel* lblUserName;
    QLineEdit* txtFtpUsername;
    QLabel* lblPassword;
    QLineEdit* txtFtpPasswd;
    QPushButton* cmdFtpConnect;
    QPushButton* cmdAllFtpTest;
    QMenu* mnuHelp;
    QAction* mnuHelpSub;
    QAction* mnuPMC;
    // The status line's text: why a close was refused, while a test runs.
    QLabel* lblStatusLine;

    // Sizes at load, in pixels.
    QSize initSize() const { return QSize(mInitWidth, mInitHeight); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form1_LoadResource();
    void applyLibraryCheck();
    // After a test run: a signal that came meanwhile ends the program now.
    void afterRun();
    void Form1_RunAllTests();
    // Runs a test handler's body; the window stays while it runs, and a signal that came
    // meanwhile ends the program after it.
    template <class Body>
    void runTest(Body body);
    bool pmcRunning() const { return pmc_ && pmc_->running(); }
    // Any test, a test of the command line or a PMC read series.
    bool testRunning() const;
    // The controls grown to their texts, the window and its least size with them.
    void fitTexts();
    void fitList();
    void setStatusLine(const QString& text);
    void fitStatusLine();

    ProbeContext& ctx_;
    IcmpEcho& echo_;
    ProbeTests& tests_;
    Form1Hooks hooks_;
    std::unique_ptr<HistoryList> history_;
    bool historyRead_ = false;  // only a history that was read is saved
    std::unique_ptr<FrmAbout> about_;
    // Owned as a child: a series that ends the program releases it only later.
    QPointer<FrmPmcTest> pmc_;
    int mInitWidth = 0;
    int mInitHeight = 0;
    int mListInitWidth = 0;
    int mListInitHeight = 0;
    bool loading_ = false;
    bool unloaded_ = false;
    bool busy_ = false;
    // Test handlers running, nested ones counted each (a test that clears mTesting, or
    // never sets it, still counts here).
    int running_ = 0;
    int statusLineHeight_ = 0;  // the status line's height with one line of text
    foundation::ui::InputBlock inputBlock_{this};
    // "A test is running..." in the status line after a refused close.
    static constexpr int32_t kTextCloseRefused = 156;
};

}  // namespace qel::ethdiag::ui
