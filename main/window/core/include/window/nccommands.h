#pragma once
// How the window's CNC commands run: each one through the one entry of the transfer
// wrappers, the screen lock held to its end, the busy cue while it waits on the CNC or the
// data server, the outcome of a listing of the CNC list, and the end of a command in one
// order; and no busy text on the status line while a box asks the user. It sees the window
// only through CommandView; the commands' routines are the window's, which runs each one
// through here.
#include "comm/commlib.h"
#include "foundation/busycue.h"
#include "foundation/promptservice.h"
#include "ftp/ftpgate.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel::window {

class TransferStart;

// What the commands need of the window.
class CommandView {
public:
    virtual ~CommandView() = default;
    // The window's screen lock: the user kept out with the wait pointer; locks nest. Its
    // start drops the renames the lists' clicks asked for and lets pending paints run.
    virtual void lockScreen(bool mode) = 0;
    virtual int lockDepth() const = 0;
    // A dialog of the window is open: its waits are its own to show.
    virtual bool dialogOpen() const = 0;
    // The CNC tree greyed and painted at once (false when it takes no input anyway), and
    // given back with the focus it had.
    virtual bool greyNcTree() = 0;
    virtual void giveNcTreeBack() = 0;
    // The status line's message: its text, a text of the program's own painted at once, and
    // the status message of a code (the reading cue, a listing's count).
    virtual std::string statusText() const = 0;
    virtual void setStatusText(const std::string& text) = 0;
    virtual void showStatus(int32_t code) = 0;
    // The CNC list emptied for a listing afresh (it tells listCleared).
    virtual void clearNcList() = 0;
    // The program ends on a stop signal, or the user closed the window during a command.
    virtual bool stopRequested() const = 0;
    // What the program was asked while a call of a command waited on the CNC, taken now (a
    // close of the window is kept, a stop signal seen), the user's input refused: true once
    // the program ends.
    virtual bool endAsked() { return stopRequested(); }
    // The outermost command starts, or is over with everything of its end (its box, the
    // lock's drain): while one is under way the window's deferred work (a timer's click, the
    // end of a viewer) waits for its end.
    virtual void commandUnderWay(bool on) { (void)on; }
    virtual std::string text(int32_t n) const = 0;
    // A warning box of the window.
    virtual void showBox(const std::string& text, const std::string& title) = 0;
};

class NcCommands : public comm::QelCommLib::CommandEnd,
                   public foundation::BusyCue,
                   public foundation::PromptService::Watcher {
public:
    // pointer: the program's cue over calls that block (the wait pointer), which the busy cue
    // passes every call on to. ftpGate: the data server's gate, which every FTP call of the
    // window passes (see FtpConnection): each outermost command opens and ends it. A command
    // whose call finds the server gone, stalled, refusing the login or cutting a reply sends
    // nothing more to it, and its end shows the one box that the connection failed, with the
    // reason.
    NcCommands(CommandView& view, TransferStart& transfer, foundation::BusyCue* pointer,
               ftp::FtpGate& ftpGate);
    NcCommands(const NcCommands&) = delete;
    NcCommands& operator=(const NcCommands&) = delete;

    // From attach on, every CNC call of the window belongs to a command; detach lets go of
    // the transfer library.
    void attach();
    void detach();

    // ---- Running a command ----

    // Every CNC command of the window runs through here, whatever starts it (menu, key,
    // click, drop, path change, refresh, machine switch): check first (the memory-card check
    // of a refresh; false ends the command), then the routine, its dialog and the refresh
    // after it included. Commands nest, the outermost one counts. Once a call of the command
    // finds the CNC unreachable, the rest of it makes no CNC call and shows no box; its end
    // empties the CNC list and says, in one box, that the line is gone (see
    // comm::QelCommLib::runCommand). True when the routine ran and the CNC (or the data
    // server) answered. While a call to the data server waits (its wait runs the window's
    // events), and while the window takes what it was asked during a call to the CNC, no
    // command starts: false, nothing run.
    //
    // waits: what the command waits for on the data server, named once here: every call to
    // the server within it (the connection's check, a listing, a new log-on included) shows
    // that wait from the first call on; none: each call shows its own. A command inside one
    // that named its wait keeps the outer name.
    bool run(const std::function<void()>& routine, const std::function<bool()>& check = {},
             std::optional<foundation::ServerWait> waits = {});
    // The runner of the CNC-side trees: their work as one command; work of their own (a
    // branch the user opens) holds the screen locked as a command's routine does.
    bool runForTree(const std::function<void()>& work);

    // A command runs, or its end (its box, the lock's drain) is under way.
    bool running() const { return running_ || ending_; }

    // ---- The screen lock ----

    // The window's lock; inside a command its last unlock is held until the command is over.
    void lockScreen(bool mode);

    // ---- The listing of the CNC list ----

    // Every listing of the CNC list (a folder, the program memory, the drives, the data
    // folder, and the refresh that lists one of them) runs inside a Listing, which starts
    // from an empty list; a listing that does not end read leaves the list empty and the
    // status saying so, never an empty folder. Listings nest (a refresh lists a node); the
    // innermost one that reads the folder makes the list read.
    class Listing;
    // The list was emptied: nothing read until a listing says so.
    void listCleared() { listUnread_ = true; }
    // The listing in progress has read its folder (an empty one too) and filled the list.
    void listRead() { listUnread_ = false; }
    bool listUnread() const { return listUnread_; }

    // ---- The busy cue: every wait of a command on the CNC outside a dialog, and every wait
    // on the data server, greys the CNC tree and says on the status line what it waits for
    // (the file list is being read, for a CNC; the command's own wait where it named one) ----

    void blocking() override;
    void blockingOnServer(foundation::ServerWait what) override;
    void live() override;
    void done() override;
    // The window's thread waits for events: unless a call waits meanwhile (the window answers
    // during it), the program waits on the user, and a cue left from a wait that is over goes
    // (a dialog or box that asks the user never stands under it).
    void windowIdle();

    // ---- A box asks the user (the prompt service tells): the cue goes, and a status text
    // that says the program is busy gives way to nothing until the box is answered ----

    void userAsked() override;
    void userAnswered() override;

private:
    void commandStarts() override;
    void commandEnded(const comm::QelCommLib::LinkLoss& loss) override;
    bool endAsked() override;
    comm::QelCommLib* lib() const;
    void showCue(int32_t status);
    void endCue();

    CommandView& view_;
    TransferStart& transfer_;
    foundation::BusyCue* pointer_;
    // A command runs: the last unlock inside it is held (unlockHeld_) until its end.
    bool running_ = false;
    bool ending_ = false;
    int ownDepth_ = 0;  // nesting of the commands run without the transfer library
    bool unlockHeld_ = false;
    bool listUnread_ = false;
    // The busy cue of the command that runs: the tree it greyed, the status line it replaced
    // and the text it shows.
    bool treeGreyed_ = false;
    bool cueShown_ = false;
    std::string statusBefore_;
    int32_t cueStatus_ = 0;
    std::string cueText_;
    // What the running command waits for on the data server, where it named that.
    std::optional<foundation::ServerWait> commandWait_;
    // The busy text the status line gave up to a box, shown again once it is answered.
    std::string heldStatus_;
    // The waits under way, innermost last: true for a call that blocks, false for a live one.
    std::vector<bool> waits_;
    ftp::FtpGate& ftpGate_;
    bool serverLost_ = false;  // the last command's end found the data server lost
    bool askingEnd_ = false;   // the window's events run to take a close or a stop signal
};

// The scope of one listing of the CNC list (see NcCommands::Listing above).
class NcCommands::Listing {
public:
    explicit Listing(NcCommands& commands);
    ~Listing();
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

private:
    NcCommands& c_;
};

}  // namespace qel::window
