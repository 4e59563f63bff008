#pragma once
// What the main window redoes after the options dialog: the menu items that follow the
// options, the PC list when its page size changed, path 1 when the multi-path options
// changed under a machine, the machine list when it is to show other machines, and the
// CNC-side trees' sub-folder check.
#include "foundation/ncservices.h"

#include <cstdint>
#include <string>

namespace qel::window {

// The options the follow-up compares with their values after the dialog.
struct OptionsBefore {
    int32_t maxFileOnePage = 0;
    bool multiPathEnable = false;
    bool sameFolderForPaths = false;
    bool showCommMachinesOnly = false;
};
OptionsBefore NoteOptions(const foundation::SessionState& s);

// The window as the follow-up sees it.
class OptionFollowUpTarget {
public:
    virtual ~OptionFollowUpTarget() = default;
    virtual void setMenuEnabled(const std::string& array, int16_t index, bool enabled) = 0;
    virtual void Refresh_PcSide(bool toFirstPage) = 0;
    // The PC tree's selected node exists and is not a top node.
    virtual bool sourceNodeBelowTop() const = 0;
    virtual void Change_PathNo(int32_t pathNo, bool rereadPc) = 0;
    // Fills the machine list again.
    virtual void Get_MachineList() = 0;
    // The CNC-memory tree and the CNC-side tree, when they exist: their sub-folder check at
    // expansion. False when there is no such tree.
    virtual bool setSxTreeSubDirCheck(bool check) = 0;
    virtual bool setFtpTreeSubDirCheck(bool check) = 0;
};

void ApplyOptionsFollowUp(const OptionsBefore& before, foundation::SessionState& s, OptionFollowUpTarget& w);

}  // namespace qel::window
