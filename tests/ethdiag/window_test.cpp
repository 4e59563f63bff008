// The diagnosis window in this process, under the offscreen platform, with scripted tests:
// the result list, the key filters, the runner behind the buttons, resizing and the about box.
#include "window.h"

#include "ethdiag/serverapitest.h"
#include "ethdiag/ui/frmabout.h"
#include "platform/syserr.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

namespace qel::ethdiag::test {
namespace {

TEST_F(ProbeWindowTest, StartLinesCaptionsAndTabs) {
    load();
    const auto lines = w->listLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "szDescription:POSIX sockets");
    EXPECT_EQ(lines[5], "-----");
    EXPECT_EQ(lines[6], "ICMPCreateFile Error");
    EXPECT_EQ(w->windowTitle().toStdString(), "Ethernet diagnosis");
    EXPECT_EQ(w->chkAccessCode->text().toStdString(), "&Access Code");
    // The server tabs are hidden; the others and All Test are there; PMC never is.
    EXPECT_TRUE(w->tabMode->isTabVisible(0) && w->tabMode->isTabVisible(1) && w->tabMode->isTabVisible(4));
    EXPECT_FALSE(w->tabMode->isTabVisible(2) || w->tabMode->isTabVisible(3));
    EXPECT_TRUE(w->cmdAllTest->isVisibleTo(w.get()));
    EXPECT_FALSE(w->mnuPMC->isVisible());
    // No service control object exists to drive the hidden service tab.
    EXPECT_EQ(ctx->gSvcUtl, nullptr);
    EXPECT_TRUE(tests->calls.empty());
    EXPECT_TRUE(boxes().empty());

    for (int tab : {0, 1, 4}) {
        w->tabMode->setCurrentIndex(tab);
        QApplication::processEvents();
        screenshot(w.get(), "form1_tab" + std::to_string(tab));
    }
}

TEST_F(ProbeWindowTest, AnUnreadableHistoryIsReportedAndNeverWrittenBack) {
    const std::string store = configHome() + "/Varda/registry.ini";
    qel::test::makeDirs(store);  // cannot be read at the start
    load();
    const std::string error = std::to_string(EISDIR) + ":" + qel::systemErrorText(EISDIR) + ": " + store;
    EXPECT_EQ(boxes(), std::vector<std::string>{messageText(1033, 155) + "\r\n" + error});
    EXPECT_EQ(w->cmbIPAddr->count(), 0);

    // The store is back by the end of the run: what the window holds must not replace it.
    ASSERT_EQ(::rmdir(store.c_str()), 0);
    qel::test::writeFile(store, "[VARDA_PingTool\\History]\n01=10.0.0.1\n02=10.0.0.2\n");
    w->cmbIPAddr->setEditText("192.0.2.9");
    w->addAddressToHistory();
    w->Form_Unload();
    EXPECT_EQ(qel::test::readFile(store), "[VARDA_PingTool\\History]\n01=10.0.0.1\n02=10.0.0.2\n");
}

TEST_F(ProbeWindowTest, ResultListLimitCopyAndPaste) {
    load();
    w->ClearList();
    for (int i = 0; i < 1001; ++i) w->AddToList("l" + std::to_string(i));
    EXPECT_EQ(w->lstResult->count(), 1001);
    EXPECT_EQ(w->lstResult->currentRow(), 1000);
    w->AddToList("next");
    EXPECT_EQ(w->listLines(), std::vector<std::string>{"next"});

    w->ClearList();
    for (const char* l : {"a", "b", "c"}) w->AddToList(l);
    QTest::mouseDClick(w->lstResult->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "a\r\nb\r\nc\r\n");

    // Bit 16: a double click replaces the list by the clipboard's lines.
    ctx->OptionMask |= 16;
    QApplication::clipboard()->setText("x\r\ny");
    w->lstResult_DblClick();
    EXPECT_EQ(w->listLines(), (std::vector<std::string>{"x", "y"}));
    QApplication::clipboard()->clear();
    w->lstResult_DblClick();
    EXPECT_EQ(w->lstResult->count(), 0);
}

// A line wider than the list, after a short one: whole, and the sideways scroll bar reaches
// its end.
TEST_F(ProbeWindowTest, AResultLineWiderThanTheListIsReachableWhole) {
    load();
    w->ClearList();
    const std::string reply = "0001 Reply From 127.0.0.1: bytes=32 time=0ms TTL=64";
    const std::string wide = reply + std::string(100, '.') + " end";
    for (const std::string& l : {std::string("-----"), reply, wide, std::string("-----")}) w->AddToList(l);
    QApplication::processEvents();
    QListWidget* list = w->lstResult;
    const QFontMetrics fm(list->font());
    const int textWidth = fm.horizontalAdvance(QString::fromStdString(wide));
    ASSERT_GT(textWidth, list->viewport()->width());
    QListWidgetItem* item = list->item(2);
    EXPECT_GE(list->visualItemRect(item).width(), textWidth);
    QScrollBar* bar = list->horizontalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const QRect at = list->visualItemRect(item);
    EXPECT_LE(at.left() + textWidth, list->viewport()->width());
    screenshot(w.get(), "form1_wide_result");
}

TEST_F(ProbeWindowTest, KeyFilters) {
    load();
    QLineEdit* address = w->cmbIPAddr->lineEdit();
    address->clear();
    address->setFocus();
    QTest::keyClicks(address, "ab_ c.D-9");
    EXPECT_EQ(address->text().toStdString(), "abc.D-9");
    QApplication::clipboard()->setText("zz");
    QTest::keyClick(address, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(address->text().toStdString(), "abc.D-9");
    address->setText(QString(63, 'h'));
    QTest::keyClick(address, Qt::Key_X);
    EXPECT_EQ(address->text().size(), 63);
    QTest::keyClick(address, Qt::Key_Backspace);
    EXPECT_EQ(address->text().size(), 62);

    w->chkAccessCode->setChecked(true);
    EXPECT_TRUE(w->txtAccessCode->isEnabled());
    w->txtAccessCode->setFocus();
    QTest::keyClicks(w->txtAccessCode, "12a3456789");
    EXPECT_EQ(w->txtAccessCode->text().toStdString(), "12345678");
    QTest::keyClick(w->txtAccessCode, Qt::Key_Backspace);
    EXPECT_EQ(w->txtAccessCode->text().toStdString(), "1234567");
    w->chkAccessCode->setChecked(false);
    EXPECT_FALSE(w->txtAccessCode->isEnabled());
}

TEST_F(ProbeWindowTest, TextThatArrivesPastTheKeysKeepsToTheirRules) {
    load();
    w->chkAccessCode->setChecked(true);
    QLineEdit* address = w->cmbIPAddr->lineEdit();
    // A middle click inserts the X11 selection with QLineEdit::insert; the offscreen
    // platform has no selection, so the test makes that call itself.
    const auto middlePaste = [](QLineEdit* box, const QString& text) { box->insert(text); };
    const auto commit = [](QLineEdit* box, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(box, &event);
    };
    struct Case {
        QLineEdit* box;
        QString before;
        int cursor;
        QString arriving;
        QString after;
    };
    const std::vector<Case> cases = {
        {address, "", 0, "cnc_01 a.b-C", "cnc01a.b-C"},
        {address, QString(60, 'h'), 60, "1_2345", QString(60, 'h') + "123"},
        {address, "ab", 1, "x y\u00e9", "axyb"},
        // Text the program set stays as it is; only what arrives is checked.
        {address, "cnc_1", 5, "x_", "cnc_1x"},
        {w->txtAccessCode, "12", 2, "3a4 5", "12345"},
        {w->txtAccessCode, "1256", 2, "34x", "123456"},
        {w->txtAccessCode, "1234567", 7, "89", "12345678"},
        {w->txtAccessCode, "12345678", 8, "9", "12345678"},
    };
    for (const auto& [way, insert] :
         std::vector<std::pair<const char*, std::function<void(QLineEdit*, const QString&)>>>{
             {"middle-click paste", middlePaste}, {"input method", commit}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way) + ": " + c.box->objectName().toStdString() + " " +
                         c.arriving.toStdString());
            c.box->setFocus();
            c.box->setText(c.before);
            c.box->setCursorPosition(c.cursor);
            insert(c.box, c.arriving);
            EXPECT_EQ(c.box->text().toStdString(), c.after.toStdString());
        }
    }
    // What the program sets itself is taken as it stands.
    w->cmbIPAddr->setEditText("cnc_01");
    EXPECT_EQ(w->cmbIPAddr->currentText().toStdString(), "cnc_01");
    EXPECT_EQ(w->addressText(), "cnc_01");
}

TEST_F(ProbeWindowTest, PingCountMustBeANumberFromZero) {
    load();
    for (const char* text : {"-1", "x", ""}) {
        w->txtPingReqCount->setText(text);
        EXPECT_FALSE(w->txtPingReqCount_Validate()) << text;
        EXPECT_EQ(boxes(), std::vector<std::string>{"0 to 2147483647 is required"});
    }
    w->txtPingReqCount->setText("0");
    EXPECT_TRUE(w->txtPingReqCount_Validate());
    EXPECT_TRUE(boxes().empty());

    // Leaving the box runs the check.
    w->txtPingReqCount->setText("-5");
    w->txtPingReqCount->setFocus();
    QApplication::processEvents();
    w->txtTcpPortNo->setFocus();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(boxes(), std::vector<std::string>{"0 to 2147483647 is required"});
}

TEST_F(ProbeWindowTest, EnterInTheAddressBoxStartsThePing) {
    load();
    w->cmbIPAddr->lineEdit()->setFocus();
    QTest::keyClick(w->cmbIPAddr->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(tests->calls, std::vector<std::string>{"ping"});
    EXPECT_FALSE(ctx->mTesting);
    QTest::keyClick(w->cmbIPAddr->lineEdit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(tests->calls.size(), 1u);
}

TEST_F(ProbeWindowTest, DraggingSmallerRestoresTheDesignSize) {
    load();
    const QSize design = w->initSize();
    w->resize(design.width() / 2, design.height() / 2);
    QApplication::processEvents();
    EXPECT_EQ(w->size(), design);
    const int listWidth = w->lstResult->width();
    const int listHeight = w->lstResult->height();
    w->resize(design.width() + 100, design.height() + 40);
    QApplication::processEvents();
    EXPECT_EQ(w->lstResult->width(), listWidth + 100);
    EXPECT_EQ(w->lstResult->height(), listHeight + 40);
}

TEST_F(ProbeWindowTest, StartUpTargetRunsTheSelectedTests) {
    load({"/LOCALEID", "1033", "/X", "2", "/X", "8", "/FTP_USER", "op", "host;"});
    EXPECT_EQ(tests->calls, (std::vector<std::string>{"ping", "cnc", "ftp"}));
    EXPECT_EQ(w->cmbIPAddr->currentText().toStdString(), "host");
    EXPECT_EQ(w->tabMode->currentIndex(), 4);
    EXPECT_EQ(w->txtFtpUsername->text().toStdString(), "op");
    EXPECT_FALSE(w->chkAccessCode->isChecked());
    EXPECT_TRUE(w->txtAccessCode->text().isEmpty());
}

TEST_F(ProbeWindowTest, ButtonsRunTheirTests) {
    load();
    // All Test adds the CNC test for good; the run stops at the first failure.
    tests->script = {{"ping", true}, {"cnc", false}};
    w->cmdAllTest->click();
    EXPECT_EQ(tests->calls, (std::vector<std::string>{"ping", "cnc"}));
    EXPECT_TRUE(Form1_IsMaskBitSet(*ctx, 2));
    tests->calls.clear();
    w->cmdPing->click();
    EXPECT_EQ(tests->calls, (std::vector<std::string>{"ping"}));

    // The FTP tab's All Test: the FTP test only after a passing ping.
    tests->calls.clear();
    tests->script = {{"ping", false}};
    w->cmdAllFtpTest->click();
    EXPECT_EQ(tests->calls, (std::vector<std::string>{"ping"}));
    tests->calls.clear();
    w->cmdAllFtpTest->click();
    EXPECT_EQ(tests->calls, (std::vector<std::string>{"ping", "ftp"}));

    tests->calls.clear();
    w->cmdGetInfo->click();
    w->cmdFtpConnect->click();
    EXPECT_EQ(tests->calls, (std::vector<std::string>{"cnc", "ftp"}));
}

TEST_F(ProbeWindowTest, SecondPressStopsAndCloseWaitsForTheTest) {
    load();
    bool stopSeen = false;
    bool closedDuringTest = true;
    int runs = 0;
    tests->duringPing = [&] {
        ++runs;
        w->cmdPing->click();
        w->cmdAllTest->click();
        stopSeen = ctx->mStopRequest;
        closedDuringTest = w->close();
    };
    w->cmdPing->click();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(stopSeen);
    EXPECT_FALSE(closedDuringTest);
    EXPECT_FALSE(ctx->mTesting);
    EXPECT_FALSE(ctx->mStopRequest);
    EXPECT_TRUE(w->isVisible());
    tests->duringPing = nullptr;
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(w->unloaded());
}

TEST_F(ProbeWindowTest, CloseIsRefusedWhileAnyTestRuns) {
    load();
    // Each way a test starts, and the close attempted inside each of its steps: at once, and
    // as the window manager's close that waits in the queue while a library call holds the
    // thread (the CNC information test against a stopped CNC).
    struct Case {
        const char* name;
        std::function<void()> start;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"Ping", [this] { w->cmdPing->click(); }, {"ping"}},
        {"FTP tab's All Test", [this] { w->cmdAllFtpTest->click(); }, {"ping", "ftp"}},
        {"Ping tab's All Test", [this] { w->cmdAllTest->click(); }, {"ping", "cnc"}},
        {"Get CNC Info.", [this] { w->cmdGetInfo->click(); }, {"cnc"}},
        {"Connect Test", [this] { w->cmdFtpConnect->click(); }, {"ftp"}},
    };
    const std::string refusal = messageText(1033, 156);
    ASSERT_FALSE(refusal.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tests->calls.clear();
        std::vector<std::string> refused, waitPointer;
        tests->duringStep = [&](const std::string& step) {
            const QCursor* cursor = QApplication::overrideCursor();
            if (cursor && cursor->shape() == Qt::WaitCursor) waitPointer.push_back(step);
            EXPECT_TRUE(w->lblStatusLine->text().isEmpty());
            if (!w->close()) refused.push_back(step);
            EXPECT_EQ(w->lblStatusLine->text().toStdString(), refusal);
            w->lblStatusLine->clear();
            QCoreApplication::postEvent(w->windowHandle(), new QCloseEvent);
        };
        c.start();
        EXPECT_EQ(tests->calls, c.steps);
        EXPECT_EQ(refused, c.steps);
        EXPECT_EQ(waitPointer, c.steps);
        // The test has ended: the status line no longer says it runs. The queued close was
        // refused while the test still ran, and nothing of it is left to act now.
        EXPECT_TRUE(w->lblStatusLine->text().isEmpty()) << w->lblStatusLine->text().toStdString();
        QApplication::processEvents();
        EXPECT_FALSE(w->unloaded());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    tests->duringStep = nullptr;
    EXPECT_FALSE(messageText(1041, 156).empty());  // said in Japanese too
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(w->unloaded());
}

// The refusal is read whole at the window's design width: the status line takes the lines the
// text needs, and the list above makes room for them; once the test has ended, the line is
// empty again and the list has its size back.
TEST_F(ProbeWindowTest, TheRefusalIsShownWholeWhileTheTestRuns) {
    load();
    w->show();
    QApplication::processEvents();
    ASSERT_EQ(w->size(), w->initSize());
    const QRect listBefore = w->lstResult->geometry();
    bool checked = false;
    tests->duringStep = [&](const std::string&) {
        EXPECT_FALSE(w->close());
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QLabel* line = w->lblStatusLine;
        ASSERT_EQ(line->text().toStdString(), messageText(1033, 156));
        EXPECT_TRUE(line->isVisible());
        // Wider than the window in one line: it is broken into lines, each in sight.
        EXPECT_GT(line->fontMetrics().horizontalAdvance(line->text()), line->width());
        EXPECT_LE(line->mapTo(w.get(), QPoint(line->width(), 0)).x(), w->width());
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        EXPECT_LE(line->mapTo(w.get(), QPoint(0, line->height())).y(), w->height());
        // The list ends above the status line.
        const QPoint listBottom = w->lstResult->mapTo(w.get(), QPoint(0, w->lstResult->height()));
        EXPECT_LE(listBottom.y(), w->statusBar()->geometry().top());
        screenshot(w.get(), "form1_close_refused");
        checked = true;
    };
    w->cmdGetInfo->click();
    tests->duringStep = nullptr;
    EXPECT_TRUE(checked);
    QApplication::processEvents();
    EXPECT_TRUE(w->lblStatusLine->text().isEmpty());
    EXPECT_EQ(w->lstResult->geometry(), listBefore);
    screenshot(w.get(), "form1_test_ended");
}

TEST_F(ProbeWindowTest, AboutBox) {
    load();
    w->mnuHelpSub->trigger();
    ui::FrmAbout* about = w->aboutBox();
    ASSERT_NE(about, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());
    EXPECT_EQ(about->windowTitle().toStdString(), "Ethprobe Version Information");
    EXPECT_EQ(about->lblTitle->text().toStdString(), "Ethprobe");
    EXPECT_EQ(about->lblVersion->text().toStdString(), "Version 1.3.0");
    const QStringList lines = about->lblDllVersion->text().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].isEmpty());
    EXPECT_TRUE(lines[1].startsWith("libNoxlib32.so Ver.1.3.0.0 (")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("libcurl.so.4 ")) << lines[2].toStdString();
    EXPECT_TRUE(about->cmdSysInfo->isVisibleTo(about));
    screenshot(about, "frmabout");
    // There is no system information tool here: the box says so and nothing is started.
    const auto children = qel::test::childProcesses();
    about->cmdSysInfo->click();
    EXPECT_EQ(boxes(), std::vector<std::string>{"Cannot display the system information"});
    EXPECT_EQ(qel::test::childProcesses(), children);
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());
}

// Records the URLs handed to the desktop's opener.
class RecordingOpener : public ui::UrlOpener {
public:
    bool open(const QUrl& url) override {
        urls.push_back(url);
        return works;
    }
    std::vector<QUrl> urls;
    bool works = true;
};

void leftPress(QWidget* target, Qt::KeyboardModifiers modifiers) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), target->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                      Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &press);
}

TEST_F(ProbeWindowTest, RunnerStopsAtTheServerApiTest) {
    // Bits 4 and 8 with a passing ping: the API test fails for want of its library, and the
    // FTP test never runs.
    hooks.beforeRun = [this](ui::Form1& form) { tests->serverApi = [this, &form] { return Form1_ServerApiTest(*ctx, form); }; };
    load({"/LOCALEID", "1033", "/X", "12", "host"});
    EXPECT_EQ(tests->calls, (std::vector<std::string>{"ping", "api"}));
    const auto lines = w->listLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Q7Api test....");
    EXPECT_EQ(boxes(), std::vector<std::string>{
                           "The connection-server library (q7api) is not available on this system."});
    EXPECT_EQ(w->cmdQ7Api->text().toStdString(), "&Test");
    EXPECT_FALSE(ctx->mQ7ApiTesting || ctx->mStopRequest);

    // From its (hidden) button with no target.
    w->cmbIPAddr->setEditText("");
    w->Form1_cmdQ7Api_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{"No target address"});
    EXPECT_FALSE(ctx->mQ7ApiTesting);
    EXPECT_EQ(w->cmdQ7Api->text().toStdString(), "&Test");
}

TEST_F(ProbeWindowTest, CtrlAltLeftClickOpensTheServicesFile) {
    RecordingOpener opener;
    hooks.opener = &opener;
    load();
    ctx->servicesFile = work() + "/services";
    w->tabMode->setCurrentIndex(1);
    QApplication::processEvents();
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    const Case cases[] = {
        {Qt::ControlModifier | Qt::AltModifier, true},
        {Qt::ControlModifier, false},
        {Qt::AltModifier, false},
        {Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, false},
        {Qt::NoModifier, false},
    };
    for (QWidget* target : std::initializer_list<QWidget*>{w->txtTcpPortNo, w->lblQ7UdpPortNo}) {
        for (const Case& c : cases) {
            opener.urls.clear();
            leftPress(target, c.modifiers);
            ASSERT_EQ(opener.urls.size(), c.opens ? 1u : 0u) << target->objectName().toStdString() << " "
                                                              << c.modifiers.toInt();
            if (c.opens) {
                EXPECT_EQ(opener.urls[0], QUrl::fromLocalFile(QString::fromStdString(work() + "/services")));
            }
        }
    }
    EXPECT_TRUE(boxes().empty());

    opener.works = false;
    leftPress(w->txtTcpPortNo, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Error in Shell(" + work() + "/services)"});
    EXPECT_TRUE(w->isVisible());
}

TEST_F(ProbeWindowTest, ServerPortFromTheServicesFile) {
    load();
    ctx->servicesFile = work() + "/services";
    w->lblQ7UdpPortNo->setText("-");
    qel::test::writeFile(ctx->servicesFile, "VARDA_Q7_SERVER 8192/tcp\n");
    EXPECT_FALSE(w->Form1_ShowQ7UdpPortNo());
    EXPECT_EQ(w->lblQ7UdpPortNo->text().toStdString(), "-");
    qel::test::writeFile(ctx->servicesFile, "VARDA_Q7_SERVER 8192/udp # server\n");
    EXPECT_FALSE(w->Form1_ShowQ7UdpPortNo());
    EXPECT_EQ(w->lblQ7UdpPortNo->text().toStdString(), "8192");
    EXPECT_TRUE(boxes().empty());
}

}  // namespace
}  // namespace qel::ethdiag::test
