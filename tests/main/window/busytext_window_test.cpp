// No text that says the program is busy stands under a box that waits for the user: while the
// box is up the main window's status line and the transfer dialog's status bar say what is, or
// nothing. In English and Japanese, over the simulated CNC and a loopback data server. And the
// busy cue of a dialog's wait on the data server. Screenshots of each for review.
#include "window/ui/frmqelmain.h"
#include "window/messages.h"
#include "serverwindowfixture.h"

#include "foundation/busycue.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "trees/ui/cdtree.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "qttestsupport/uiapp.h"
#include "support.h"
#include "tablesteps.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testenv.h"
#include "windowsession.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel::window::ui {
namespace {

using namespace tablesteps;

namespace fs = std::filesystem;
using qel::test::writeFile;

// What the window showed while a box or question asked the user.
struct Under {
    std::string box;        // its text, or the question's object name
    std::string status;     // the main window's status line
    bool treeGreyed = false;  // the CNC tree (the busy cue)
    bool dialogUp = false;  // a transfer dialog was up
    std::string dialog;     // its status bar
};

// The transfer dialog that is up, if one is.
QWidget* transferDialog() {
    for (QWidget* d : QApplication::topLevelWidgets())
        if (d->objectName() == "frmComm" && d->isVisible()) return d;
    return nullptr;
}

Under underNow(const FrmQelMain& w, const std::string& box) {
    Under u{box, w.sbarMain->panelText(1).toStdString(), !w.tvwFtp->isEnabled(), false, {}};
    if (QWidget* d = transferDialog()) {
        u.dialogUp = true;
        if (auto* bar = d->findChild<QStatusBar*>("sbarComm"))
            u.dialog = bar->currentMessage().toStdString();
    }
    return u;
}

// The scripted responder that notes what the window shows as each box comes.
struct Noting : foundation::ScriptedResponder {
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        if (window) under.push_back(underNow(*window, text));
        if (shot) std::exchange(shot, nullptr)();
        return ScriptedResponder::ask(text, title, flags);
    }
    const FrmQelMain* window = nullptr;
    std::vector<Under> under;
    std::function<void()> shot;  // a screenshot at the next box or question
};

struct WindowRun : ProgramTransfer, BasicWindowSession<Noting> {
    WindowRun() : BasicWindowSession(program) { prompt.window = &window; }
};

// Presses the transfer dialog's OK once; an overwrite question is noted as a box is, and
// cancelled.
class DialogDriver : public QObject {
public:
    explicit DialogDriver(Noting& prompt) : prompt_(prompt) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_) return;
        last_ = modal;
        if (modal->objectName() == "frmMsg") {
            prompt_.under.push_back(underNow(*prompt_.window, "frmMsg"));
            if (prompt_.shot) std::exchange(prompt_.shot, nullptr)();
            if (auto* cancel = modal->findChild<QPushButton*>("cmdCan")) cancel->click();
            return;
        }
        if (modal->objectName() == "frmComm") {
            // Pressed from the events: this timer's next ticks come while the dialog works.
            if (auto* ok = modal->findChild<QPushButton*>("cmdOK"); ok && ok->isEnabled())
                QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
            return;
        }
        modal->close();
    }
    Noting& prompt_;
    QTimer timer_;
    QPointer<QWidget> last_;
};

void saveShot(QWidget* w, const std::string& name) {
    const QString folder = QStringLiteral(QEL_TEST_OUTPUT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(w->grab().save(folder + "/" + QString::fromStdString(name) + ".png")) << name;
}

// Machine 1 on the simulated CNC, machine 2 on the loopback data server.
class BusyTextTest : private test::WithApp, public ServerWindowTest<WindowRun> {
protected:
    void SetUp() override {
        ServerWindowTest::SetUp();
        // Its data makes the server break the STOR off with 426 after taking it.
        writeFile(pcFolder + "/O0100", "%BREAKOFF\nO0100\nM30\n%\n");
        writeFile(pcFolder + "/P1.NC", "%\nO1(ON PC)\nM30\n%\n");
        ftpRoot = work() + "/ftproot";
        fs::create_directories(ftpRoot + "/A");
        writeFile(ftpRoot + "/A/P1.NC", "%\nO1\nM30\n%\n");
        test::FtpServerOptions o;
        o.root = ftpRoot;
        o.user = "op";
        o.password = "pw";
        o.fail426Data = "%BREAKOFF";
        server = &startFtp(o);
        sim = &startPreset("KR64e");
    }

    void configure(int32_t language) {
        ServerWindowTest::configure(
            {{.no = 1, .name = "Cnc", .type = "KR64e", .paths = 1, .port = sim->port(), .timeOut = 1},
             {.no = 2, .name = "Server", .paths = 1, .device = 2, .ftpPort = server->port()}},
            language);
    }

    std::string text(int32_t n) { return foundation::Resource2_GetResString(run->ctx, n); }
    bool busy(const std::string& line) {
        return StatusSaysBusy(line, [this](int32_t n) { return text(n); });
    }

    std::string ftpRoot;
    test::FtpServer* server = nullptr;
    cncsim::Sim* sim = nullptr;
};

// Each box that comes while the program has said it is busy: the status line and the transfer
// dialog's status bar say nothing busy while it is up, and a busy cue is gone.
TEST_F(BusyTextTest, NoBusyTextStandsUnderABoxThatWaitsForTheUser) {
    struct Row {
        const char* what;
        int32_t mcn;  // the machine the window starts on
        std::function<void(FrmQelMain&)> give;
        bool overDialog;  // the box comes over the transfer dialog
        const char* shot;
    };
    const Row rows[] = {
        {"the start on a CNC that does not answer", 1, {}, false, "status_under_startbox"},
        {"the End Communication question", 1,
         [this](FrmQelMain& w) {
             run->prompt.answer(foundation::kResultNo);
             w.mnuCommSub_Click(30);
         },
         false, "status_under_endquestion"},
        {"a download's box when the server broke it off", 2,
         [this](FrmQelMain& w) {
             ASSERT_NO_FATAL_FAILURE(listFolder(w, "2/A/"));
             selectRow(w.lvwFile, "O0100");
             w.mnuCommSub_Click(0);
         },
         true, "frmComm_under_downloadbox"},
        {"an upload's overwrite question", 2,
         [this](FrmQelMain& w) {
             ASSERT_NO_FATAL_FAILURE(listFolder(w, "2/A/"));
             selectRow(w.lvwNcFile, "P1.NC");
             w.mnuCommSub_Click(2);
         },
         true, "frmComm_under_overwrite"},
    };
    for (const int32_t language : {1033, 1041}) {
        for (const Row& row : rows) {
            const std::string tag = language == 1033 ? "_1033" : "_1041";
            SCOPED_TRACE(row.what + tag);
            ASSERT_NO_FATAL_FAILURE(configure(language));
            if (!row.give) sim->down();
            run = std::make_unique<WindowRun>();
            FrmQelMain& w = run->window;
            w.commandLine = "/OPENCOMM=" + std::to_string(row.mcn) + ",1";
            const std::string shot = row.shot + tag;
            run->prompt.shot = [&w, &row, shot] {
                QWidget* dialog = transferDialog();
                saveShot(row.overDialog && dialog ? dialog : &w, shot);
            };
            DialogDriver driver(run->prompt);
            EXPECT_EQ(run->load(), -1);
            if (row.give) {
                run->prompt.under.clear();
                ASSERT_NO_FATAL_FAILURE(row.give(w));
                QTest::qWait(50);
            }
            const std::vector<Under>& under = run->prompt.under;
            ASSERT_FALSE(under.empty()) << "no box came";
            for (const Under& u : under) {
                SCOPED_TRACE(u.box);
                EXPECT_FALSE(busy(u.status)) << u.status;
                // The cue of the dialog's wait went with the box (a tree the start's node click
                // greys for its time is the click's own).
                if (u.dialogUp) {
                    EXPECT_FALSE(u.treeGreyed);
                }
                EXPECT_EQ(u.dialog, "");
            }
            EXPECT_EQ(std::any_of(under.begin(), under.end(), [](const Under& u) { return u.dialogUp; }),
                      row.overDialog);
            run.reset();
            sim->up();
        }
    }
}

// The delete dialog's first wait on the data server (the connection's check before the delete
// itself) shows the busy cue under the dialog, the CNC tree greyed and the status line saying
// that the program is being deleted, and the dialog says it starts deleting, its OK greyed.
TEST_F(BusyTextTest, TheDeleteDialogsWaitOnTheServerShowsTheCue) {
    // Notes the window and the dialog at the delete's first wait, and takes their pictures.
    struct AtTheDelete : foundation::BusyCue {
        AtTheDelete(FrmQelMain& w, foundation::BusyCue* inner, std::string shot)
            : w(w), inner(inner), shot(std::move(shot)) {}
        void blocking() override { inner->blocking(); }
        void blockingOnServer(foundation::ServerWait what) override {
            inner->blockingOnServer(what);
            if (seen) return;
            seen = true;
            QWidget* dialog = transferDialog();
            inDialog = dialog != nullptr;
            greyed = !w.tvwFtp->isEnabled();
            status = w.sbarMain->panelText(1).toStdString();
            saveShot(&w, "window_cue_under_deletedialog_" + shot);
            if (!dialog) return;
            if (auto* bar = dialog->findChild<QStatusBar*>("sbarComm"))
                dialogStatus = bar->currentMessage().toStdString();
            if (auto* ok = dialog->findChild<QPushButton*>("cmdOK")) okGreyed = !ok->isEnabled();
            saveShot(dialog, "frmComm_cue_at_first_wait_" + shot);
        }
        void live() override { inner->live(); }
        void done() override { inner->done(); }
        FrmQelMain& w;
        foundation::BusyCue* inner;
        const std::string shot;
        bool seen = false, inDialog = false, greyed = false, okGreyed = false;
        std::string status, dialogStatus;
    };
    for (const int32_t language : {1033, 1041}) {
        SCOPED_TRACE(language);
        ASSERT_NO_FATAL_FAILURE(configure(language));
        writeFile(ftpRoot + "/A/P1.NC", "%\nO1\nM30\n%\n");
        run = std::make_unique<WindowRun>();
        FrmQelMain& w = run->window;
        w.commandLine = "/OPENCOMM=2,1";
        EXPECT_EQ(run->load(), -1);
        ASSERT_NO_FATAL_FAILURE(listFolder(w, "2/A/"));
        selectRow(w.lvwNcFile, "P1.NC");
        AtTheDelete at(w, run->ctx.busy, std::to_string(language));
        run->ctx.busy = &at;
        {
            DialogDriver driver(run->prompt);
            w.mnuCommSub_Click(8);
        }
        run->ctx.busy = at.inner;
        EXPECT_TRUE(at.seen && at.inDialog);
        EXPECT_TRUE(at.greyed);
        EXPECT_EQ(at.status, text(325));
        EXPECT_EQ(at.dialogStatus, text(334));
        EXPECT_TRUE(at.okGreyed);
        EXPECT_FALSE(qel::test::fileExists(ftpRoot + "/A/P1.NC"));
        EXPECT_TRUE(w.tvwFtp->isEnabled());
        run.reset();
    }
}

}  // namespace
}  // namespace qel::window::ui
