// How a CNC command of the window ends, through a recording stand-in for the window: one
// order (the command's scope closed, the busy cue ended, the list emptied with the line-gone
// status, one box, the lock released), and a window never left locked, whatever step of the
// end throws.
#include "window/nccommands.h"
#include "window/transferstart.h"

#include "ftp/ftptypes.h"

#include "commtest/commfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::window {
namespace {

// The wrappers the commands run over.
struct LibraryAt : TransferStart {
    explicit LibraryAt(comm::QelCommLib* lib) : lib(lib) {}
    bool start(foundation::MainContext&, foundation::SessionState&, int32_t,
               const std::string&) override {
        return true;
    }
    void end() override {}
    comm::QelCommLib* comm() override { return lib; }
    comm::QelCommLib* lib;
};

// The window as the commands see it: each step recorded, marked when a command was still
// open; throwAt names a step that throws instead.
class RecordingView : public CommandView {
public:
    explicit RecordingView(const comm::QelCommLib& lib) : lib_(lib) {}

    void lockScreen(bool mode) override {
        note(mode ? "lock" : "unlock");
        depth = mode ? depth + 1 : std::max(0, depth - 1);
    }
    int lockDepth() const override { return depth; }
    bool dialogOpen() const override { return dialog; }
    bool greyNcTree() override {
        if (greyed) return false;
        note("tree greyed");
        greyed = true;
        return true;
    }
    void giveNcTreeBack() override {
        note("tree back");
        greyed = false;
    }
    std::string statusText() const override { return status; }
    void setStatusText(const std::string& text) override {
        note("status: " + text);
        status = text;
    }
    void showStatus(int32_t code) override {
        const std::string text = code == 25                 ? "reading"
                                 : code == 11 || code == 12 ? "listed"
                                                            : "status " + std::to_string(code);
        note("status: " + text);
        status = text;
    }
    void clearNcList() override { note("list emptied"); }
    bool stopRequested() const override { return false; }
    bool endAsked() override { return onEndAsked ? onEndAsked() : false; }
    std::string text(int32_t n) const override {
        if (n == 326) return "reading";
        if (n == 676) {
            note("line-gone text");
            return "line gone";
        }
        return "text " + std::to_string(n);
    }
    void showBox(const std::string& text, const std::string& title) override { note("box: " + title + ": " + text); }

    void note(const std::string& step) const {
        if (step == throwAt) throw std::runtime_error(step);
        steps.push_back(lib_.inCommand() ? step + " (inside)" : step);
    }

    mutable std::vector<std::string> steps;
    std::string throwAt;
    // What the window's events, run between two calls to the CNC, do; true: the program ends.
    std::function<bool()> onEndAsked;
    std::string status = "3 Files in Folder";
    int depth = 0;
    bool greyed = false;
    bool dialog = false;  // a box or dialog of the window is up

private:
    const comm::QelCommLib& lib_;
};

class NcCommandsEndTest : public comm::test::FakeCommTest {
protected:
    void SetUp() override {
        FakeCommTest::SetUp();
        view = std::make_unique<RecordingView>(*comm);
        transfer = std::make_unique<LibraryAt>(comm.get());
        commands = std::make_unique<NcCommands>(*view, *transfer, nullptr, gate);
        commands->attach();
        ctx->busy = commands.get();
        prompt.onShow = [this](const std::string&) { view->note("box"); };
    }
    void TearDown() override {
        prompt.onShow = nullptr;
        ctx->busy = nullptr;
        commands->detach();
        FakeCommTest::TearDown();
    }
    // A command as a routine runs it: its lock, then a card test that waits on the CNC (the
    // test shows no box of its own), its unlock.
    bool cardCommand() {
        return commands->run([this] {
            commands->lockScreen(true);
            comm->QelComm_McdInsertInfo(1, 1);
            commands->lockScreen(false);
        });
    }

    // A command as a routine runs it whose call finds the data server gone.
    bool serverCommand() {
        return commands->run([this] {
            commands->lockScreen(true);
            gate.noteOutcome(ftp::kFtpCannotConnect, 0, "Connection refused");
            commands->lockScreen(false);
        });
    }

    ftp::FtpGate gate;
    std::unique_ptr<RecordingView> view;
    std::unique_ptr<LibraryAt> transfer;
    std::unique_ptr<NcCommands> commands;
};

TEST_F(NcCommandsEndTest, ACommandThatLostTheCncEndsInOneOrder) {
    lib.fail("CheckMcdInsertInfo", comm::test::FakeError::linkLost());
    EXPECT_FALSE(cardCommand());
    EXPECT_EQ(view->steps, (std::vector<std::string>{
                               "lock (inside)", "tree greyed (inside)", "status: reading (inside)",
                               // The lock's end is held; the scope closes, then:
                               "tree back", "status: 3 Files in Folder", "list emptied",
                               "line-gone text", "status: line gone", "box", "unlock"}));
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0].rfind(text(676), 0), 0u) << boxTexts()[0];
    EXPECT_EQ(view->depth, 0);

    // A CNC that answers: the cue ends and the lock with it, nothing more.
    view->steps.clear();
    view->status = "2 Files in Folder";
    prompt.clear();
    EXPECT_TRUE(cardCommand());
    EXPECT_EQ(view->steps, (std::vector<std::string>{"lock (inside)", "tree greyed (inside)",
                                                     "status: reading (inside)", "tree back",
                                                     "status: 2 Files in Folder", "unlock"}));
    EXPECT_TRUE(boxTexts().empty());
}

// A step of the end that throws neither keeps the box from coming nor leaves the window
// locked, whether the command lost the CNC or the data server: the next lock outside a
// command ends at its own unlock.
TEST_F(NcCommandsEndTest, AStepOfTheEndThatThrowsLeavesTheWindowUnlocked) {
    struct Case {
        const char* loss;
        std::string step;
    };
    std::vector<Case> cases;
    for (const std::string step :
         {"tree back", "list emptied", "line-gone text", "status: line gone", "box"})
        cases.push_back({"the CNC", step});
    for (const std::string step : {"list emptied", "line-gone text", "status: line gone",
                                   "box: text 488: text 675\r\n\r\nConnection refused"})
        cases.push_back({"the data server", step});
    for (const Case& c : cases) {
        const bool server = c.loss == std::string("the data server");
        const std::string& step = c.step;
        SCOPED_TRACE(std::string(c.loss) + ": " + step);
        view->steps.clear();
        view->throwAt = step;
        prompt.clear();
        if (server) {
            EXPECT_FALSE(serverCommand());
        } else {
            lib.fail("CheckMcdInsertInfo", comm::test::FakeError::linkLost());
            EXPECT_FALSE(cardCommand());
        }
        view->throwAt.clear();

        EXPECT_EQ(view->depth, 0) << ::testing::PrintToString(view->steps);
        ASSERT_FALSE(view->steps.empty());
        EXPECT_EQ(view->steps.back(), "unlock");
        // The data server's box is the view's own; the CNC's comes through the prompt.
        const auto boxes =
            server ? std::count_if(view->steps.begin(), view->steps.end(),
                                   [](const std::string& s) { return s.rfind("box: ", 0) == 0; })
                   : static_cast<std::ptrdiff_t>(boxTexts().size());
        EXPECT_EQ(boxes, step.rfind("box", 0) == 0 ? 0 : 1) << ::testing::PrintToString(view->steps);
        // The command is over: a lock of its own ends at its unlock, a cue of a later wait
        // outside a command is none.
        commands->lockScreen(true);
        commands->lockScreen(false);
        EXPECT_EQ(view->depth, 0);
        view->greyed = false;
    }
}

// A command whose call finds the data server gone ends as one that lost the CNC: the list
// emptied, the line said gone, one box that the connection failed with the reason, and the
// unlock after it; a command inside it learns of the loss at once. The next command starts
// with the gate open and shows nothing.
TEST_F(NcCommandsEndTest, ACommandThatLostTheDataServerEndsInOneBox) {
    bool nestedAnswered = true;
    EXPECT_FALSE(commands->run([&] {
        commands->lockScreen(true);
        gate.noteOutcome(ftp::kFtpCannotConnect, 0, "Connection refused");
        EXPECT_TRUE(gate.shut());
        nestedAnswered = commands->run([] {});
        commands->lockScreen(false);
    }));
    EXPECT_FALSE(nestedAnswered);
    EXPECT_EQ(view->steps,
              (std::vector<std::string>{"lock (inside)", "list emptied", "line-gone text", "status: line gone",
                                        "box: text 488: text 675\r\n\r\nConnection refused", "unlock"}));
    EXPECT_FALSE(gate.shut());
    EXPECT_EQ(view->depth, 0);

    // Where the session told what happened, the reason is the message file's words for it.
    view->steps.clear();
    EXPECT_FALSE(commands->run([&] {
        gate.noteOutcome(ftp::kFtpTimeout, 0, "English words", {ftp::FtpFailure::ReplyTimeout, 60});
    }));
    EXPECT_NE(
        std::find(view->steps.begin(), view->steps.end(), "box: text 488: text 675\r\n\r\ntext 765"),
        view->steps.end())
        << ::testing::PrintToString(view->steps);

    // A refusal of the server's is no lost line.
    view->steps.clear();
    EXPECT_TRUE(commands->run([&] { gate.noteOutcome(ftp::kFtpExtendedError, 550, "No such folder"); }));
    EXPECT_TRUE(view->steps.empty()) << ::testing::PrintToString(view->steps);
    // Outside a command a failure shuts nothing.
    gate.noteOutcome(ftp::kFtpTimeout, 0, "Timeout");
    EXPECT_FALSE(gate.shut());
}

// Without the transfer library (it did not start) a command is still one for the data
// server: its gate is open inside it and its loss ends in the one box.
TEST_F(NcCommandsEndTest, ACommandWithoutTheTransferLibraryStillHoldsTheDataServersGate) {
    LibraryAt none(nullptr);
    NcCommands alone(*view, none, nullptr, gate);
    bool inside = false;
    bool nestedInside = false;
    EXPECT_FALSE(alone.run([&] {
        inside = gate.inCommand();
        alone.run([&] { nestedInside = gate.inCommand(); });
        gate.noteOutcome(ftp::kFtpTimeout, 0, "No reply within 2 s");
    }));
    EXPECT_TRUE(inside);
    EXPECT_TRUE(nestedInside);
    EXPECT_FALSE(gate.inCommand());
    EXPECT_EQ(std::count(view->steps.begin(), view->steps.end(),
                         "box: text 488: text 675\r\n\r\nNo reply within 2 s"),
              1);
    EXPECT_TRUE(alone.run([] {}));
}

// While a call waits on the data server, the window's events run (a timer's deferred click, a
// queued drop): a command they ask for does not start, inside a command or outside one; once
// the call is over, commands run again.
TEST_F(NcCommandsEndTest, NoCommandStartsWhileACallWaitsOnTheDataServer) {
    int ran = 0;
    const auto command = [&] { ++ran; };
    bool asked = true;
    EXPECT_TRUE(commands->run([&] {
        const ftp::FtpGate::Call call(&gate);
        asked = commands->run(command);
    }));
    EXPECT_FALSE(asked);
    {
        const ftp::FtpGate::Call call(&gate);
        EXPECT_FALSE(commands->run(command));
        EXPECT_FALSE(commands->runForTree(command));
    }
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(view->depth, 0);
    EXPECT_TRUE(commands->run(command));
    EXPECT_EQ(ran, 1);
}

// Before each further call to the CNC the window runs its events, to take what it was asked
// while the call before waited: a command they ask for (a timer's deferred click, a queued drop)
// does not start. A close of the window found there ends the command: nothing more is asked of
// the CNC, no box shows, and the window is unlocked.
TEST_F(NcCommandsEndTest, BetweenTwoCallsToTheCncTheWindowTakesACloseAndStartsNoCommand) {
    int ran = 0;
    std::vector<bool> started;
    view->onEndAsked = [&] {
        started.push_back(commands->run([&] { ++ran; }));
        // The user closed the window while the card test waited.
        return !lib.callsOf("CheckMcdInsertInfo").empty();
    };
    std::string path;
    EXPECT_FALSE(commands->run([&] {
        commands->lockScreen(true);
        comm->QelComm_McdInsertInfo(1, 1);
        comm->QelComm_ReadProgNumB(1, 1, path);
        comm->QelComm_DeleteA(1, 1, 12);
        commands->lockScreen(false);
    }));
    view->onEndAsked = nullptr;
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(started.empty());
    EXPECT_EQ(std::count(started.begin(), started.end(), true), 0);
    // The error record's fetches aside, which do not reach the CNC.
    std::vector<std::string> calls = lib.calls;
    std::erase(calls, "GetErrInfo()");
    EXPECT_EQ(calls, std::vector<std::string>{"CheckMcdInsertInfo(host;,8193,10,1)"});
    EXPECT_TRUE(boxTexts().empty()) << ::testing::PrintToString(boxTexts());
    EXPECT_EQ(view->depth, 0);
    EXPECT_EQ(view->steps.back(), "unlock");
}

// The busy cue of a wait stays while the call waits, whatever the window does meanwhile; once
// the window waits for events with no call under way, or asks the user in a box a call shows,
// it goes, with the status line as it was.
TEST_F(NcCommandsEndTest, TheCueGoesWhenTheWindowWaitsOnTheUserNotWhileACallWaits) {
    const std::string before = view->status;
    commands->run([&] {
        commands->blocking();
        commands->windowIdle();  // the window answers during the call
        EXPECT_TRUE(view->greyed);
        EXPECT_EQ(view->status, "reading");
        view->dialog = true;  // the call's box
        commands->windowIdle();
        EXPECT_FALSE(view->greyed);
        EXPECT_EQ(view->status, before);
        view->dialog = false;
        commands->done();

        commands->blocking();  // the next call shows it again
        EXPECT_TRUE(view->greyed);
        commands->done();
        commands->windowIdle();  // then a dialog of the command waits for the user
        EXPECT_FALSE(view->greyed);
        EXPECT_EQ(view->status, before);
    });
}

// Every wait on the data server shows the cue, a dialog's too, and the status line says what
// it waits for; a dialog's wait on the CNC is the dialog's to show. The command over, the line
// says what it said before.
TEST_F(NcCommandsEndTest, EveryWaitOnTheDataServerShowsTheCueSayingWhatItWaitsFor) {
    using foundation::ServerWait;
    const struct {
        ServerWait what;
        const char* status;
    } waits[] = {{ServerWait::Connecting, "status 20"},     {ServerWait::Listing, "reading"},
                 {ServerWait::Downloading, "status 22"},    {ServerWait::Uploading, "status 23"},
                 {ServerWait::Deleting, "status 24"},       {ServerWait::Renaming, "status 26"},
                 {ServerWait::CreatingFolder, "status 27"}, {ServerWait::Disconnecting, "status 21"}};
    for (const bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "in a dialog" : "outside a dialog");
        view->dialog = dialog;
        commands->run([&] {
            for (const auto& w : waits) {
                commands->blockingOnServer(w.what);
                EXPECT_TRUE(view->greyed) << w.status;
                EXPECT_EQ(view->status, w.status);
                commands->done();
            }
        });
        EXPECT_FALSE(view->greyed);
        EXPECT_EQ(view->status, "3 Files in Folder");
        commands->run([&] {
            commands->blocking();
            EXPECT_EQ(view->greyed, !dialog);
            commands->done();
        });
    }
}

// A box asks the user: the cue goes, and a status text that says the program is busy gives
// way to nothing; once the box is answered the line says it again, unless it was written
// meanwhile. Any other text stays.
TEST_F(NcCommandsEndTest, NoBusyTextStandsUnderABox) {
    prompt.addWatcher(commands.get());
    struct Case {
        const char* what;
        std::string before;
        std::function<void()> wait;       // a call under way as the box comes
        std::function<void()> meanwhile;  // what the program writes while the box is up
        std::string under;
        std::string after;
    };
    const Case cases[] = {
        {"the connection's start", "text 321", {}, {}, "", "text 321"},
        {"the connection's end, the line written meanwhile",
         "text 322",
         {},
         [this] { view->setStatusText("2 Files in Folder"); },
         "2 Files in Folder",
         "2 Files in Folder"},
        {"a count", "3 Files in Folder", {}, {}, "3 Files in Folder", "3 Files in Folder"},
        {"the cue of the call whose box it is",
         "3 Files in Folder",
         [this] { commands->blockingOnServer(foundation::ServerWait::Deleting); },
         {},
         "3 Files in Folder",
         "3 Files in Folder"},
        {"the cue over a busy text", "text 321", [this] { commands->blocking(); }, {}, "", "text 321"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->status = c.before;
        std::string under = "?";
        bool greyedUnder = true;
        prompt.onShow = [&](const std::string&) {
            if (c.meanwhile) c.meanwhile();
            under = view->status;
            greyedUnder = view->greyed;
        };
        commands->run([&] {
            if (c.wait) c.wait();
            ctx->prompt.show("box", "", foundation::kPromptOk);
            EXPECT_EQ(view->status, c.after);
            if (c.wait) commands->done();
        });
        EXPECT_EQ(under, c.under);
        EXPECT_FALSE(greyedUnder);
    }
    prompt.onShow = nullptr;
    prompt.removeWatcher(commands.get());
}

}  // namespace
}  // namespace qel::window
