// How a CNC command of the window runs, top to bottom: it starts, its routine runs under the
// screen lock its routines take (the last unlock held), every wait on the CNC or the data
// server shows the busy cue, and it ends in one order: the command's scope closed, the cue
// gone, the line-gone end with its one box, then the lock's end with its drain and the normal
// pointer. The outcome of a listing of the CNC list. And the status line while a box asks the
// user.
#include "window/nccommands.h"

#include "window/messages.h"
#include "window/transferstart.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace qel::window {

namespace {

// The status line's busy texts: the file list is being read (of a CNC, or of the data server),
// and what else a call to the data server waits for.
constexpr int32_t kStatusReading = 25;
constexpr int32_t kTextLineGone = 676;
// The data server lost: the box of a failed connection.
constexpr int32_t kTextConnectFailed = 675;
constexpr int32_t kTextConnectTitle = 488;
// The status line after a listing: the count, or that the list could not be read.
constexpr int32_t kStatusListed = 11;

// One step of a command's end: a step that throws does not keep the next ones from running
// (the end runs as a scope closes, where nothing can be thrown on).
template <class Step>
void endStep(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

int32_t serverWaitStatus(foundation::ServerWait what) {
    using foundation::ServerWait;
    switch (what) {
    case ServerWait::Connecting: return 20;
    case ServerWait::Listing: return kStatusReading;
    case ServerWait::Downloading: return 22;
    case ServerWait::Uploading: return 23;
    case ServerWait::Deleting: return 24;
    case ServerWait::Renaming: return 26;
    case ServerWait::CreatingFolder: return 27;
    case ServerWait::Disconnecting: return 21;
    }
    return kStatusReading;
}

}  // namespace

NcCommands::NcCommands(CommandView& view, TransferStart& transfer, foundation::BusyCue* pointer,
                       ftp::FtpGate& ftpGate)
    : view_(view), transfer_(transfer), pointer_(pointer), ftpGate_(ftpGate) {}

comm::QelCommLib* NcCommands::lib() const { return transfer_.comm(); }

void NcCommands::attach() {
    if (comm::QelCommLib* l = lib()) l->setCommandEnd(this);
}

void NcCommands::detach() {
    if (comm::QelCommLib* l = lib()) l->setCommandEnd(nullptr);
}

// ---- A command runs ----

bool NcCommands::run(const std::function<void()>& routine, const std::function<bool()>& check,
                     std::optional<foundation::ServerWait> waits) {
    // A call to the data server waits and runs the window's events meanwhile: what they ask for
    // (a timer's deferred click, a queued drop) starts nothing on top of the running command.
    if (ftpGate_.calling() || askingEnd_) return false;
    // The name holds for the whole command, whatever runs inside it.
    struct Naming {
        Naming(std::optional<foundation::ServerWait>& named, std::optional<foundation::ServerWait> waits)
            : named(named), own(waits && !named) {
            if (own) named = waits;
        }
        ~Naming() {
            if (own) named.reset();
        }
        std::optional<foundation::ServerWait>& named;
        const bool own;
    } naming(commandWait_, waits);
    comm::QelCommLib* l = lib();
    if (!l) {
        // Without the transfer library a command is the data server's alone: its scope is
        // the commands' own, and it ends as one that has the library does.
        struct OwnScope {
            explicit OwnScope(NcCommands& c) : c(c), outermost(c.ownDepth_++ == 0) {
                if (outermost) c.commandStarts();
            }
            ~OwnScope() {
                --c.ownDepth_;
                if (!outermost) return;
                try {
                    c.commandEnded({});
                } catch (const std::exception&) {
                    // The command is over either way.
                }
            }
            NcCommands& c;
            bool outermost;
        } scope(*this);
        if (check && !check()) return false;
        routine();
        return !ftpGate_.shut();
    }
    if (!comm::QelCommLib::runCommand(l, check, routine)) return false;
    // Inside a command the gate tells; the outermost one's end kept what it found.
    return ftpGate_.inCommand() ? !ftpGate_.shut() : !serverLost_;
}

bool NcCommands::runForTree(const std::function<void()>& work) {
    comm::QelCommLib* l = lib();
    const bool own = !l || !l->inCommand();
    return run([&] {
        if (!own) return work();
        struct Lock {
            explicit Lock(NcCommands& c) : c(c) { c.lockScreen(true); }
            ~Lock() { c.lockScreen(false); }
            NcCommands& c;
        } lock(*this);
        work();
    });
}

void NcCommands::commandStarts() {
    running_ = true;
    ftpGate_.begin();
    view_.commandUnderWay(true);
}

void NcCommands::lockScreen(bool mode) {
    // Inside a command the lock ends with the command, not before: the input given meanwhile
    // then meets the block outside the command.
    if (!mode && running_ && view_.lockDepth() == 1) {
        unlockHeld_ = true;
        return;
    }
    view_.lockScreen(mode);
}

// ---- Every wait on the CNC or the data server inside a command ----

bool NcCommands::endAsked() {
    // What runs meanwhile (a timer's deferred click, a queued drop) starts nothing inside the
    // command; asked again from there, the answer is the one known.
    if (askingEnd_) return view_.stopRequested();
    struct TakingEnd {
        explicit TakingEnd(bool& on) : on(on) { on = true; }
        ~TakingEnd() { on = false; }
        bool& on;
    } taking(askingEnd_);
    return view_.endAsked();
}

void NcCommands::blocking() {
    waits_.push_back(true);
    // A dialog's waits on the CNC are the dialog's to show.
    if (running_ && !view_.dialogOpen()) showCue(kStatusReading);
    if (pointer_) pointer_->blocking();
}

void NcCommands::blockingOnServer(foundation::ServerWait what) {
    waits_.push_back(true);
    // The command's own wait, whatever the call is: a delete's folder query says deleting.
    const foundation::ServerWait shown = commandWait_.value_or(what);
    // A dialog's too, beside what the dialog says itself.
    if (running_) showCue(serverWaitStatus(shown));
    if (pointer_) pointer_->blockingOnServer(shown);
}

void NcCommands::live() {
    waits_.push_back(false);
    if (pointer_) pointer_->live();
}

void NcCommands::done() {
    if (!waits_.empty()) waits_.pop_back();
    if (pointer_) pointer_->done();
}

void NcCommands::windowIdle() {
    // A call under way keeps its cue while the window answers; a box it shows asks the user.
    const bool callWaits = std::find(waits_.begin(), waits_.end(), true) != waits_.end();
    if (callWaits && !view_.dialogOpen()) return;
    endStep([&] { endCue(); });
}

void NcCommands::showCue(int32_t status) {
    // A disabled tree would hand its focus on to the CNC list; it comes back at the end.
    if (view_.greyNcTree()) treeGreyed_ = true;
    if (!cueShown_) {
        statusBefore_ = view_.statusText();
        cueShown_ = true;
    } else if (status == cueStatus_ && view_.statusText() == cueText_) {
        return;  // said already
    }
    cueStatus_ = status;
    view_.showStatus(status);
    cueText_ = view_.statusText();
}

void NcCommands::endCue() {
    // Over, whatever the window's steps below do: the next command's cue starts afresh.
    const bool greyed = std::exchange(treeGreyed_, false);
    const bool shown = std::exchange(cueShown_, false);
    if (greyed) view_.giveNcTreeBack();
    // A routine that said nothing since: the status line as it was.
    if (shown && view_.statusText() == cueText_) view_.setStatusText(statusBefore_);
}

// ---- A box asks the user ----

void NcCommands::userAsked() {
    endStep([&] { endCue(); });
    const std::string now = view_.statusText();
    if (!StatusSaysBusy(now, [this](int32_t n) { return view_.text(n); })) return;
    heldStatus_ = now;
    view_.setStatusText({});
}

void NcCommands::userAnswered() {
    // The program goes on with what it said, unless the line was written meanwhile.
    const std::string held = std::exchange(heldStatus_, {});
    if (!held.empty() && view_.statusText().empty()) view_.setStatusText(held);
}

// ---- A command ends ----

void NcCommands::commandEnded(const comm::QelCommLib::LinkLoss& loss) {
    // The command's scope has closed: what runs from here (the box's loop, the lock's drain)
    // is no part of it, and a CNC command started there is one of its own. Whatever a step
    // throws, the rest runs: the box still comes and the window is never left locked.
    struct Ending {
        explicit Ending(NcCommands& c) : c(c) { c.ending_ = true; }
        ~Ending() {
            c.ending_ = false;
            // Last: the window's work that waited for the command runs after all of it.
            endStep([&] { c.view_.commandUnderWay(false); });
        }
        NcCommands& c;
    } ending(*this);
    endStep([&] { endCue(); });
    const ftp::FtpGate::Loss server = ftpGate_.end();
    serverLost_ = server.lost;
    if (server.lost && !loss.lost && !view_.stopRequested() && !ftpGate_.stopped()) {
        // The connection counts as closed from here: F5 refreshes the PC side only, and the
        // connection's start is what tries the server again.
        endStep([&] { view_.clearNcList(); });
        endStep([&] { view_.setStatusText(view_.text(kTextLineGone)); });
        endStep([&] {
            // With what a name the command was changing holds now (a download's).
            view_.showBox(view_.text(kTextConnectFailed) + "\r\n\r\n" +
                              FtpLossReason(server, [this](int32_t n) { return view_.text(n); }) +
                              (server.note.empty() ? "" : "\r\n" + server.note),
                          view_.text(kTextConnectTitle));
        });
    }
    if (loss.lost) {
        // The connection stays open: the next command asks the CNC again and lists anew.
        endStep([&] {
            if (view_.stopRequested()) return;
            view_.clearNcList();
            view_.setStatusText(view_.text(kTextLineGone));
        });
        endStep([&] {
            if (comm::QelCommLib* l = lib()) l->showLineGone(loss);
        });
    }
    running_ = false;
    if (!unlockHeld_) return;
    // The lock ends here, after the command and its box: the input given during it is drained
    // and dropped, while paints and queued calls run; then the normal pointer returns. The
    // window's deferred work (a posted drop, the tree's deferred click) runs after all this.
    unlockHeld_ = false;
    view_.lockScreen(false);
}

// ---- A listing of the CNC list ----

NcCommands::Listing::Listing(NcCommands& commands) : c_(commands) { c_.view_.clearNcList(); }

// A listing that returns before it has read its folder (the card check said no) says so,
// never the busy text or the count of a listing before; the list was emptied at its start and
// by every source's begin of a listing, a failed one included.
NcCommands::Listing::~Listing() {
    if (!c_.listUnread_) return;
    try {
        c_.view_.showStatus(kStatusListed);
    } catch (const std::exception&) {
        // The list is empty whatever the panel shows.
    }
}

}  // namespace qel::window
