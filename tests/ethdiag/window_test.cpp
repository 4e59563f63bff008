// The diagnosis window in this process, under the offscreen platform, with scripted tests:
// the result list, the key filters, the runner behind the buttons, resizing and the about box.
#include "support.h"

#include "ethdiag/icmpecho.h"
#include "ethdiag/ui/form1.h"
#include "ethdiag/ui/frmabout.h"

#include "foundation/promptservice.h"
#include "qttestsupport/uiapp.h"

#include "QelConfIO.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cerrno>

namespace qel::ethdiag::test {
namespace {

class ProbeWindowTest : public ProbeEnvTest, public qel::test::WithApp {
protected:
    void load(const std::vector<std::string>& args = {"/LOCALEID", "1033"}) {
        installMessages({1033, 1041});
        ctx = std::make_unique<ProbeContext>(prompt);
        ctx->noxlibSearchPath = qel::test::binaryFolder();
        // No echo socket: the window does not need one.
        echo = std::make_unique<IcmpEcho>([](int, int, int) {
            errno = EPERM;
            return -1;
        });
        tests = std::make_unique<ScriptedTests>(*ctx);
        w = std::make_unique<ui::Form1>(*ctx, *echo, *tests);
        ProbeStore store;
        store.Initialize = &::Initialize;
        store.GetLanguage = &::GetLanguage;
        store.Terminate = &::Terminate;
        store.GetCommonDataFolder2 = &::GetCommonDataFolder2;
        w->Form_Load(store, args);
        w->show();
        QApplication::processEvents();
    }

    void TearDown() override {
        if (w && !w->unloaded()) w->Form_Unload();
        w.reset();
        tests.reset();
        echo.reset();
        ctx.reset();
        ProbeEnvTest::TearDown();
    }

    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& r : prompt.requests()) out.push_back(r.text);
        prompt.clear();
        return out;
    }

    static void screenshot(QWidget* widget, const std::string& name) {
        QDir().mkpath(QEL_TEST_OUTPUT_DIR);
        widget->grab().save(QString::fromStdString(std::string(QEL_TEST_OUTPUT_DIR) + "/" + name + ".png"));
    }

    foundation::ScriptedResponder prompt;
    std::unique_ptr<ProbeContext> ctx;
    std::unique_ptr<IcmpEcho> echo;
    std::unique_ptr<ScriptedTests> tests;
    std::unique_ptr<ui::Form1> w;
};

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
    EXPECT_TRUE(tests->calls.empty());
    EXPECT_TRUE(boxes().empty());

    for (int tab : {0, 1, 4}) {
        w->tabMode->setCurrentIndex(tab);
        QApplication::processEvents();
        screenshot(w.get(), "form1_tab" + std::to_string(tab));
    }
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
    EXPECT_FALSE(about->cmdSysInfo->isVisibleTo(about));
    screenshot(about, "frmabout");
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());
}

}  // namespace
}  // namespace qel::ethdiag::test
