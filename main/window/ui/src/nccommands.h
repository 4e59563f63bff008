#pragma once
// The CNC commands of the main window: running each one through the one entry of the
// transfer wrappers, the screen lock held to its end, the busy cue while it waits on the CNC,
// the outcome of a listing of the CNC list, the end of a command that lost the CNC, and the
// commands' routines. The window keeps its menus and widgets and calls it; the CNC-side trees
// reach their sources only through its runner (runForTree).
#include "comm/commlib.h"
#include "foundation/busycue.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace qel::foundation {
struct MainContext;
struct SessionState;
}  // namespace qel::foundation
namespace qel::trees::ui {
class cDTree;
}

namespace qel::window::ui {

class FrmQelMain;

class NcCommands : public comm::QelCommLib::CommandEnd, public foundation::BusyCue {
public:
    // pointer: the program's cue over calls that block (the wait pointer), which the busy cue
    // passes every call on to.
    NcCommands(FrmQelMain& w, foundation::BusyCue* pointer);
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
    // comm::QelCommLib::runCommand). True when the routine ran and the CNC answered.
    bool run(const std::function<void()>& routine, const std::function<bool()>& check = {});
    // The runner of the CNC-side trees: their work as one command; work of their own (a
    // branch the user opens) holds the screen locked as a command's routine does.
    bool runForTree(const std::function<void()>& work);

    // ---- The screen lock ----

    // Keeps the user out of the window with the wait pointer; locks nest. Inside a command
    // the last unlock is held until the command is over.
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

    // ---- The commands ----

    void download();
    void upload();
    void deletePrograms();
    void dncRun();
    void paste();
    void createFolder();
    void rename();
    void deleteCncData(int16_t nType);
    void changePath(int32_t pathNo, bool rereadPc);
    void ncConnect();
    void ftpConnect();
    void toggleConnection();
    void switchMachine();
    // F5 and Refresh: the memory-card check, then the rebuild.
    void refresh();

    // ---- The busy cue: every wait of a command on the CNC greys the CNC tree and says the
    // file list is being read ----

    void blocking() override;
    void live() override;
    void done() override;

private:
    void commandStarts() override;
    void commandEnded(const comm::QelCommLib::LinkLoss& loss) override;
    comm::QelCommLib* lib() const;
    void showCue();
    void endCue();

    // The routines of the commands.
    void downloadRoutine();
    void uploadRoutine();
    void deleteRoutine();
    void dncRoutine();
    void pasteRoutine();
    void createFolderRoutine();
    void renameRoutine();
    void deleteCncDataRoutine(int16_t nType);
    void pathChangeRoutine(int32_t pathNo, bool rereadPc);
    void ncConnectRoutine();
    void ftpConnectRoutine();
    void toggleConnectionRoutine();
    void machineSwitchRoutine();
    // What they share: the dialogs, the CNC side read again afterwards, and the connection
    // start and end.
    void showFrmComm();
    void showFrmCommData();
    void rereadNcSide();
    void rereadDestinationNode(QTreeWidget* tree, trees::ui::cDTree* dtree);
    bool confirmConnectionEnd(bool held, int32_t code, const std::function<void()>& close);
    void ensureMachineRecord(int32_t mcn);
    bool checkCncTypeOnce(int32_t mcn, const std::string& type);
    QTreeWidgetItem* showConnectionState(bool connected, bool statusBar, const std::string& type,
                                         const std::string& protocol, int32_t mcn);

    FrmQelMain& w_;
    foundation::SessionState& session_;
    foundation::MainContext& ctx_;
    foundation::BusyCue* pointer_;
    // A command runs: the last unlock inside it is held (unlockHeld_) until its end.
    bool running_ = false;
    bool unlockHeld_ = false;
    bool listUnread_ = false;
    bool changePathBusy_ = false;
    // The busy cue of the command that runs: the tree it greyed (and whether it had the
    // focus), and the status line it replaced.
    bool treeGreyed_ = false;
    bool treeHadFocus_ = false;
    bool cueShown_ = false;
    QString statusBefore_;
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

}  // namespace qel::window::ui
