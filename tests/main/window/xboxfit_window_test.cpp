// Long boxes of a data server on a real X display of one of the smallest screens (800x500 or
// 1024x768, the program's build says which) with a window manager (an X server and openbox of the
// test's own): the start's box of 5, 10 and 300 records that cannot be used and a download's
// failure with a reply of 65 lines, in English and Japanese. The frame the manager puts round each
// box, as the X server has it, lies within the screen once the box has settled, and so do its
// buttons; a picture of each in its frame.
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/qtprompt.h"
#include "foundation/ui/qttranslations.h"
#include "foundation/ui/wholeonscreen.h"
#include "platform/tempfiles.h"
#include "trees/clsftpclient.h"

#include "support.h"
#include "qttestsupport/textfit.h"
#include "qttestsupport/xapp.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testenv.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace qel::window::ui {
namespace {

using qel::test::kXWaitMs;
using qel::test::ScreenRect;

auto* const xApp = static_cast<qel::test::XAppEnvironment*>(::testing::AddGlobalTestEnvironment(
    new qel::test::XAppEnvironment("window_xboxfit_tests", true, QEL_X_SCREEN)));

std::string text(const ScreenRect& r) {
    std::ostringstream s;
    s << r.width << "x" << r.height << " at (" << r.x << "," << r.y << ")";
    return s.str();
}

bool within(const ScreenRect& outer, const ScreenRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

class XBoxFitTest : public qel::test::QelEnvTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        if (!xApp->app) GTEST_SKIP() << "no X display: " << xApp->reason;
        if (const QString why = qel::test::useFixedFonts(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        const std::string data = work() + "/data";
        foundation::test::installMessageFiles(data);
        ctx.gLanguage = GetParam();
        foundation::Resource2_InitResource(ctx, GetParam(), data, "QelMain.exe");
        foundation::ui::useQtTranslations(GetParam());
        serverRoot = work() + "/server";
        pc = work() + "/pc/";
        faults = work() + "/faults.txt";
        qel::test::makeDirs(serverRoot);
        qel::test::makeDirs(pc);
        qel::test::writeFile(faults, "");
        qel::test::FtpServerOptions options;
        options.root = serverRoot;
        options.user = "qel";
        options.password = "Pw-3x9";
        options.perm = "elradmwMT";  // no renames: a refused download leaves the name as it was
        options.extraArgs = {"--fault-file", faults};
        server = std::make_unique<qel::test::FtpServer>(std::move(options));
    }
    void TearDown() override {
        foundation::ui::useQtTranslations(1033);
        client.reset();
        server.reset();
        QelEnvTest::TearDown();
    }
    std::string t(int32_t n) { return foundation::Resource2_GetResString(ctx, n); }

    // The start of the connection after the journal has had records that cannot be used, of
    // programs in a folder of a long name.
    void start(int unusable) {
        qel::test::recordUnusableDownloads("ftp\n127.0.0.1\n" + std::to_string(server->port()) + "\nqel", unusable);
        client.reset();
        client = std::make_unique<trees::clsFtpClient>(trees::FtpClientEnv(ctx, values));
        client->Port(server->port());
        ASSERT_TRUE(client->Connect("127.0.0.1", "qel", "Pw-3x9", 1)) << client->CommResponse();
    }
    // A download of A.NC over an older program, which the server refuses with a reply of 65 lines:
    // the box the transfer dialog shows for it.
    void refusedDownload() {
        ASSERT_NO_FATAL_FAILURE(start(0));
        qel::test::writeFile(serverRoot + "/A.NC", "the older program\n");
        qel::test::writeFile(pc + "A.NC", "%\nO0001\nM30\n%\n");
        qel::test::writeFile(faults, qel::test::longRefusalOfStore("A.NC"));
        EXPECT_FALSE(client->PutFile(pc + "A.NC", "/A.NC"));
        qel::test::writeFile(faults, "");
        prompt.show(t(525) + "\r\n" + client->CommResponse() + "\r\n" + client->ServerHoldsNote() + "\r\n", t(362),
                    foundation::kPromptCritical);
    }

    foundation::ScriptedResponder prompt;
    foundation::MainContext ctx{prompt};
    trees::FtpClientValues values;
    std::string serverRoot, pc, faults;
    std::unique_ptr<qel::test::FtpServer> server;
    std::unique_ptr<trees::clsFtpClient> client;
};

TEST_P(XBoxFitTest, EachLongBoxLiesWithinTheScreenWithItsFrameAndButtons) {
    qel::test::XInput x(xApp->display->name());
    ASSERT_TRUE(x.ok());
    // As the program has it: every window of it comes up whole on its screen.
    foundation::ui::WholeOnScreen onScreen;
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    const ScreenRect screen{area.x(), area.y(), area.width(), area.height()};
    const std::string lang = qel::test::languageTag(GetParam());
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"start_5", [&] { start(5); }},
        {"start_10", [&] { start(10); }},
        {"start_300", [&] { start(300); }},
        {"download_failure", [&] { refusedDownload(); }},
    };
    foundation::ui::QtPromptService service;
    service.setProgramTitle(t(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.clear();
        ASSERT_NO_FATAL_FAILURE(c.make());
        ASSERT_EQ(prompt.requests().size(), 1u);
        const foundation::ScriptedResponder::Request& asked = prompt.requests()[0];
        std::unique_ptr<QMessageBox> box = service.buildBox(asked.text, asked.title, asked.flags, nullptr);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get(), kXWaitMs));
        // Framed, and placed whole once its frame is known; then nothing the manager was given is
        // left undone.
        ScreenRect client, frame;
        const auto framedWithin = [&] {
            return x.placeOf(box->winId(), client, frame) && client.y > frame.y && within(screen, frame);
        };
        QTest::qWaitFor(framedWithin, kXWaitMs);
        ASSERT_TRUE(x.managerCaughtUp(kXWaitMs));
        ASSERT_TRUE(x.placeOf(box->winId(), client, frame));
        EXPECT_GT(client.y, frame.y) << "framed";
        EXPECT_TRUE(within(screen, frame)) << "frame " << text(frame) << ", screen " << text(screen);
        for (const QAbstractButton* b : box->buttons()) {
            const QPoint at = b->mapTo(box.get(), QPoint());
            const ScreenRect button{client.x + at.x(), client.y + at.y(), b->width(), b->height()};
            EXPECT_TRUE(within(screen, button)) << b->text().toStdString() << " " << text(button);
        }
        QDir().mkpath(QEL_TEST_OUTPUT_DIR);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x, frame.y, frame.width, frame.height)
            .save(QStringLiteral(QEL_TEST_OUTPUT_DIR "/x_box_fit_" QEL_X_SCREEN "_") +
                  QString::fromStdString(lang + "_" + c.name) + ".png");
        box->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(QEL_X_SCREEN_TAG, XBoxFitTest, ::testing::Values(1033, 1041),
                         qel::test::LanguageName());

}  // namespace
}  // namespace qel::window::ui
