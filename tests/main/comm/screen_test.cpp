// The communication dialogs on each screen of the screen tests, over a main window that is
// whole on the screen: at a drop point, at the owner's corner and centred over it, each comes
// up whole, as the program's windows do (the program's guard stands here too). The boxes of a
// data server's start and of a download to it, however long, fit the screen.
#include "comm/ui/frmcommdata.h"

#include "uifixture.h"

#include "foundation/ui/qtlayout.h"
#include "foundation/ui/qtprompt.h"
#include "foundation/ui/qttranslations.h"
#include "foundation/ui/wholeonscreen.h"
#include "platform/tempfiles.h"
#include "qttestsupport/screenwatch.h"
#include "qttestsupport/textfit.h"
#include "testsupport/ftpserver.h"
#include "trees/clsftpclient.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <functional>
#include <memory>

namespace qel::comm::test {
namespace {

class ScreenTest : public UiTestOf<FakeCommTest> {
protected:
    void SetUp() override {
        UiTestOf<FakeCommTest>::SetUp();
        ctx->gCncDataCol =
            std::make_unique<foundation::clsCncDataCol>(prompt, foundation::Resource2_TextFn(*ctx));
        ctx->gCncDataCol->Set_CncDataCol(2, "KR64e");
    }

    // The main window at rect, as the dialogs see it.
    void placeOwner(const QRect& rect) {
        owner.setObjectName("owner");
        owner.setGeometry(rect);
        owner.show();
        QApplication::processEvents();
        const QRect frame = owner.frameGeometry();
        const double tx = foundation::ui::twipsPerPixelX(&owner),
                     ty = foundation::ui::twipsPerPixelY(&owner);
        mainWindow.owner = &owner;
        mainWindow.rect = {frame.x() * tx, frame.y() * ty, frame.width() * tx, frame.height() * ty};
    }

    QWidget owner;
};

// A main window at its least size in the screen's top-left corner is narrower than the
// dialogs that anchor to it or centre over it; one as large as the screen in its bottom-right
// corner has them at its far edge.
TEST_F(ScreenTest, TheDialogsComeUpWholeOverTheMainWindow) {
    foundation::ui::WholeOnScreen onScreen;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        QRect owner;
    } owners[] = {
        {"small_top_left", QRect(area.left() + 1, area.top() + 1, 300, 240)},
        {"large_bottom_right",
         QRect(area.right() - area.width() * 3 / 4, area.bottom() - area.height() * 3 / 4,
               area.width() * 3 / 4, area.height() * 3 / 4)},
    };
    for (const auto& o : owners) {
        SCOPED_TRACE(o.name);
        qel::test::ScreenWatch watch(QStringLiteral(QEL_TEST_OUTPUT_DIR), QString(o.name) + "_");
        placeOwner(o.owner);
        // Dropped near the main window's top-left corner.
        session.gDialogOffsetX = 300;
        session.gDialogOffsetY = 300;
        session.gPcFolder = pc;
        FakeMainWindow::select(mainWindow.pcList, {"O0001.nc"});
        open(1, pump).show();
        QApplication::processEvents();
        dlg->hide();

        session.gCncFamily = "KR64e";
        FakeMainWindow::select(mainWindow.pcList, {"MACRO.TXT"});
        session.gCommOpCode = 1;
        {
            ui::FrmCommData data(*ctx, session, *comm, pump, mainWindow);
            data.show();
            QApplication::processEvents();
        }

        session.gResultKind = 1;
        session.gResultFile = work() + "/result.ini";
        qel::test::writeFile(session.gResultFile, "/F/;0;0;\r\n/F/A.NC;1;0;\r\n");
        session.gResultFolder = "/F/";
        {
            ui::FrmResultView result(*ctx, session, mainWindow, &owner);
            result.show();
            QApplication::processEvents();
        }
        EXPECT_EQ(watch.shown().join(' '), "owner frmComm frmCommData frmResultView");
        EXPECT_TRUE(watch.faults().isEmpty()) << watch.faults().join('\n').toStdString();
        owner.hide();
    }
}

// A data server's boxes with long texts, in English and Japanese: those of starts that find 5, 10
// and 300 records of earlier downloads that cannot be used (each note of several lines, with paths
// of about 120 characters), and a download's failure with a reply of 65 lines and 4 KB.
class FtpBoxScreenTest : public UiTestOf<FakeCommTest>, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        UiTestOf<FakeCommTest>::SetUp();
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        foundation::Resource2_TermResource(*ctx);
        ctx->gLanguage = GetParam();
        foundation::Resource2_InitResource(*ctx, GetParam(), dataFolder, "QelMain.exe");
        foundation::ui::useQtTranslations(GetParam());
        serverRoot = work() + "/server";
        faults = work() + "/faults.txt";
        qel::test::makeDirs(serverRoot + "/PRG");
        qel::test::writeFile(faults, "");
        qel::test::FtpServerOptions options;
        options.root = serverRoot;
        options.user = "qel";
        options.password = "Pw-3x9";
        options.perm = "elradmwMT";  // no renames: a refused download leaves the name as it was
        options.extraArgs = {"--fault-file", faults};
        server = std::make_unique<qel::test::FtpServer>(std::move(options));
        session.gConnKind = 2;
        session.gProtocol = kProtocolFtp;
        session.gFtpRootDir = "/";
        session.gNcCurrentKey = "TOP/PRG";
        session.gCommDest[0] = "TOP/PRG";
        session.gPcFolder = pc;
    }
    void TearDown() override {
        foundation::ui::useQtTranslations(1033);
        dlg.reset();
        mainWindow.ftp = nullptr;
        client.reset();
        server.reset();
        UiTestOf<FakeCommTest>::TearDown();
    }

    // The start of the connection, after the journal has had records that cannot be used.
    void start(int unusable) {
        qel::test::recordUnusableDownloads("ftp\n127.0.0.1\n" + std::to_string(server->port()) + "\nqel", unusable);
        mainWindow.ftp = nullptr;
        client.reset();
        trees::FtpClientEnv env(*ctx, mainWindow.values);
        env.progress = &comm->state().progress;
        env.pump = &pump;
        client = std::make_unique<trees::clsFtpClient>(std::move(env));
        client->Port(server->port());
        ASSERT_TRUE(client->Connect("127.0.0.1", "qel", "Pw-3x9", 1)) << client->CommResponse();
        mainWindow.ftp = client.get();
    }
    // A download of A.NC over an older program, which the server refuses with a reply of 65 lines.
    void refusedDownload() {
        ASSERT_NO_FATAL_FAILURE(start(0));
        qel::test::writeFile(serverRoot + "/PRG/A.NC", "the older program\n");
        qel::test::writeFile(pc + "A.NC", "%\nO0001\nM30\n%\n");
        qel::test::writeFile(faults, qel::test::longRefusalOfStore("A.NC"));
        FakeMainWindow::select(mainWindow.pcList, {"A.NC"});
        open(1, pump).cmdOK->click();
        dlg.reset();
        qel::test::writeFile(faults, "");
    }

    std::string serverRoot, faults;
    std::unique_ptr<qel::test::FtpServer> server;
    std::unique_ptr<trees::clsFtpClient> client;
};

// Each box, built by the program's prompt service over a main window in the screen's corner, lies
// within the screen with a window manager's frame round it, and so do its buttons; a screenshot
// of each (the X display tests read the frame itself).
TEST_P(FtpBoxScreenTest, TheBoxesOfAStartAndADownloadFitTheScreen) {
    foundation::ui::WholeOnScreen onScreen;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    owner.setObjectName("owner");
    owner.setGeometry(area.right() - 400, area.bottom() - 300, 380, 280);
    owner.show();
    const std::string lang = qel::test::languageTag(GetParam());
    qel::test::ScreenWatch watch(QStringLiteral(QEL_TEST_OUTPUT_DIR),
                                 QString::fromStdString("ftp_" + lang + "_"));
    const struct {
        const char* name;
        std::function<void()> make;
        // The box's text has at least this many lines: a note's two or more, and one between.
        std::size_t lines;
    } cases[] = {
        {"start_5", [&] { start(5); }, 5 * 3 - 1},
        {"start_10", [&] { start(10); }, 10 * 3 - 1},
        {"start_300", [&] { start(300); }, 300 * 3 - 1},
        {"download_failure", [&] { refusedDownload(); }, 65},
    };
    foundation::ui::QtPromptService service;
    service.setProgramTitle(text(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.clear();
        ASSERT_NO_FATAL_FAILURE(c.make());

        ASSERT_EQ(prompt.requests().size(), 1u) << ::testing::PrintToString(boxTexts());
        const foundation::ScriptedResponder::Request& asked = prompt.requests()[0];
        std::size_t lines = 1;
        for (std::size_t at = 0; (at = asked.text.find("\r\n", at)) != std::string::npos; at += 2)
            ++lines;
        EXPECT_GE(lines, c.lines);
        std::unique_ptr<QMessageBox> box =
            service.buildBox(asked.text, asked.title, asked.flags, &owner);
        box->setObjectName(QStringLiteral("box_") + c.name);
        box->show();
        QApplication::processEvents();

        EXPECT_EQ(qel::test::framedFault(box.get()).toStdString(), "")
            << "the box is " << box->height() << " pixels high";
        box->hide();
    }
    EXPECT_TRUE(watch.faults().isEmpty()) << watch.faults().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, FtpBoxScreenTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::comm::test
