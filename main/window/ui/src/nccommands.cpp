// How a CNC command of the window runs, top to bottom: it starts, its routine runs under the
// screen lock its routines take (the last unlock held), every wait on the CNC shows the busy
// cue, and it ends in one order: the command's scope closed, the cue gone, the line-gone end
// with its one box, then the lock's end with its drain and the normal pointer. And the outcome
// of a listing of the CNC list.
#include "nccommands.h"

#include "lockscope.h"

#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"

#include <QApplication>
#include <QTreeWidget>

#include <exception>

namespace qel::window::ui {

namespace {

// The status line's busy text: the file list is being read.
constexpr int32_t kStatusReading = 25;
constexpr int32_t kTextReading = 326;
constexpr int32_t kTextLineGone = 676;
// The status line after a listing: the count, or that the list could not be read.
constexpr int32_t kStatusListed = 11;

}  // namespace

NcCommands::NcCommands(FrmQelMain& w, foundation::BusyCue* pointer)
    : w_(w), session_(w.session()), ctx_(w.context()), pointer_(pointer) {}

comm::QelCommLib* NcCommands::lib() const { return w_.transfer_.comm(); }

void NcCommands::attach() {
    if (comm::QelCommLib* l = lib()) l->setCommandEnd(this);
}

void NcCommands::detach() {
    if (comm::QelCommLib* l = lib()) l->setCommandEnd(nullptr);
}

// ---- A command runs ----

bool NcCommands::run(const std::function<void()>& routine, const std::function<bool()>& check) {
    return comm::QelCommLib::runCommand(lib(), check, routine);
}

bool NcCommands::runForTree(const std::function<void()>& work) {
    comm::QelCommLib* l = lib();
    const bool own = !l || !l->inCommand();
    return run([&] {
        if (!own) return work();
        LockScope lock(w_);
        work();
    });
}

void NcCommands::commandStarts() { running_ = true; }

void NcCommands::lockScreen(bool mode) {
    // A command runs: a rename a click asked for does not start after it.
    if (mode) w_.cancelLabelEdits();
    // Inside a command the lock ends with the command, not before: the input given meanwhile
    // then meets the block outside the command.
    if (!mode && running_ && w_.screenLock_.depth() == 1) {
        unlockHeld_ = true;
        return;
    }
    w_.screenLock_.Lock_Screen(mode);
    if (mode) w_.Pump_Events();
}

// ---- Every wait on the CNC inside a command ----

void NcCommands::blocking() {
    // A dialog's waits are the dialog's to show.
    if (running_ && !QApplication::activeModalWidget()) showCue();
    if (pointer_) pointer_->blocking();
}

void NcCommands::live() {
    if (pointer_) pointer_->live();
}

void NcCommands::done() {
    if (pointer_) pointer_->done();
}

void NcCommands::showCue() {
    QTreeWidget* tree = w_.tvwFtp;
    if (tree && tree->isEnabled()) {
        // A disabled tree would hand its focus on to the CNC list; it comes back at the end.
        treeHadFocus_ = tree->window()->focusWidget() == tree;
        if (treeHadFocus_) tree->clearFocus();
        tree->setEnabled(false);
        treeGreyed_ = true;
        // The window thread waits on the CNC next: painted now or never.
        tree->repaint();
    }
    if (!w_.sbarMain) return;
    const QString reading = comm::ui::qs(w_.text(kTextReading));
    if (!cueShown_) {
        statusBefore_ = w_.sbarMain->panelText(1);
        cueShown_ = true;
    }
    if (w_.sbarMain->panelText(1) != reading) w_.Show_StatusMessage(kStatusReading);
}

void NcCommands::endCue() {
    if (treeGreyed_) {
        treeGreyed_ = false;
        w_.tvwFtp->setEnabled(true);
        if (treeHadFocus_) w_.tvwFtp->setFocus();
    }
    if (cueShown_) {
        cueShown_ = false;
        // A routine that said nothing since: the status line as it was.
        if (w_.sbarMain->panelText(1) == comm::ui::qs(w_.text(kTextReading))) {
            w_.sbarMain->setPanelText(1, statusBefore_);
            w_.sbarMain->repaintNow();
        }
    }
}

// ---- A command ends ----

void NcCommands::commandEnded(const comm::QelCommLib::LinkLoss& loss) {
    // The command's scope has closed: what runs from here (the box's loop, the lock's drain)
    // is no part of it, and a CNC command started there is one of its own.
    endCue();
    if (loss.lost) {
        // The connection stays open: the next command asks the CNC again and lists anew.
        if (!w_.stopRequested_) {
            w_.clearNcList();
            w_.sbarMain->setPanelText(1, comm::ui::qs(w_.text(kTextLineGone)));
            w_.sbarMain->repaintNow();
        }
        lib()->showLineGone(loss);
    }
    running_ = false;
    if (!unlockHeld_) return;
    // The lock ends here, after the command and its box: the input given during it is drained
    // and dropped, while paints, timers and the window's queued calls (a posted drop, the
    // tree's deferred click) run; then the normal pointer returns.
    unlockHeld_ = false;
    w_.screenLock_.Lock_Screen(false);
}

// ---- A listing of the CNC list ----

NcCommands::Listing::Listing(NcCommands& commands) : c_(commands) { c_.w_.clearNcList(); }

// A listing that returns before it has read its folder (the card check said no) says so,
// never the busy text or the count of a listing before; the list was emptied at its start and
// by every source's begin of a listing, a failed one included.
NcCommands::Listing::~Listing() {
    if (!c_.listUnread_) return;
    try {
        c_.w_.Show_StatusMessage(kStatusListed);
    } catch (const std::exception&) {
        // The list is empty whatever the panel shows.
    }
}

}  // namespace qel::window::ui
