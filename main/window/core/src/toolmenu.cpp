/*
 * Carries changed options over to the open window. NoteOptions must run before the options change,
 * because ApplyOptionsFollowUp compares its copy with the session to decide which lists are read
 * again.
 */
#include "window/toolmenu.h"

namespace qel::window {

OptionsBefore NoteOptions(const foundation::SessionState& s) {
    return {s.gMaxFileOnePage, s.gMultiPathEnable, s.gSameFolderForPaths, s.gShowCommMachinesOnly};
}

void ApplyOptionsFollowUp(const OptionsBefore& before, foundation::SessionState& s, OptionFollowUpTarget& w) {
    // The next opening of these menus computes them again; until then they follow the options.
    w.setMenuEnabled("mnuFileSub", 0, s.gSpecifyEditor);
    w.setMenuEnabled("mnuFileSub", 12, s.gSpecifyEditor);
    w.setMenuEnabled("mnuCommSub", 26, s.gMultiPathEnable);
    w.setMenuEnabled("mnuCommSub", 12, s.gSpecifyEditor);
    if (s.gShowCommMachinesOnly != before.showCommMachinesOnly) w.Get_MachineList();
    if (s.gMaxFileOnePage != before.maxFileOnePage) {
        // Set before the refresh, so that the refresh already sees the list as changed.
        s.gPcListChanged = true;
        w.Refresh_PcSide(false);
    }
    const bool pathsChanged =
        s.gMultiPathEnable != before.multiPathEnable || s.gSameFolderForPaths != before.sameFolderForPaths;
    if (s.gSourceKind == foundation::kSourceMachine && w.sourceNodeBelowTop() && pathsChanged)
        w.Change_PathNo(1, true);
    // The FTP tree's check box is set only when the first call returns false; each box shows the
    // inverse of its speed option.
    if (!w.setSxTreeSubDirCheck(!s.gNcDispSpeed)) w.setFtpTreeSubDirCheck(!s.gFtpDispSpeed);
}

}  // namespace qel::window
