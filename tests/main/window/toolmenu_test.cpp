// What the window redoes after the options dialog, against a window in memory.
#include "window/toolmenu.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace qel::window {
namespace {

// Stands in for the window: each call is written down and nothing is carried out, so a test can
// check both what ApplyOptionsFollowUp asked for and what it left alone.
struct FakeWindow : OptionFollowUpTarget {
    void setMenuEnabled(const std::string& array, int16_t index, bool enabled) override {
        // The key joins array and index, as in "mnuFileSub(12)". A second call for the same item
        // overwrites the first, so the map holds the final state.
        menus[array + "(" + std::to_string(index) + ")"] = enabled;
    }
    void Refresh_PcSide(bool toFirstPage) override { refreshes.push_back(toFirstPage); }
    bool sourceNodeBelowTop() const override { return nodeBelowTop; }
    void Change_PathNo(int32_t pathNo, bool rereadPc) override { pathChanges.emplace_back(pathNo, rereadPc); }
    void Get_MachineList() override { ++machineLists; }
    // Returns false and records nothing when hasSx is off; that answer is what sends the check on
    // to the FTP tree.
    bool setSxTreeSubDirCheck(bool check) override {
        if (!hasSx) return false;
        sxCheck = check;
        return true;
    }
    bool setFtpTreeSubDirCheck(bool check) override {
        ftpCheck = check;
        return true;
    }

    bool nodeBelowTop = true;
    bool hasSx = true;
    int machineLists = 0;
    std::map<std::string, bool> menus;
    std::vector<bool> refreshes;
    std::vector<std::pair<int32_t, bool>> pathChanges;
    // Optional, so that a check set to false can be told from a check never set.
    std::optional<bool> sxCheck;
    std::optional<bool> ftpCheck;
};

// The common starting options. The two speed flags differ on purpose: the tests expect each tree's
// check to be the opposite of its flag, so false for the Sx tree and true for the FTP tree.
foundation::SessionState machineSession() {
    foundation::SessionState s;
    s.gSourceKind = foundation::kSourceMachine;
    s.gMaxFileOnePage = 500;
    s.gMultiPathEnable = true;
    s.gSameFolderForPaths = true;
    s.gNcDispSpeed = true;
    s.gFtpDispSpeed = false;
    return s;
}

// Options are noted and applied from the same state, so nothing differs. The four menu items are
// still set, while the lists and the path stay untouched.
TEST(OptionFollowUp, UnchangedOptionsReapplyTheMenusAndReadNothing) {
    for (bool editor : {false, true}) {
        foundation::SessionState s = machineSession();
        s.gSpecifyEditor = editor;
        // Kept opposite to the editor option, so an item that followed the wrong one of the two
        // would show the wrong value.
        s.gMultiPathEnable = !editor;
        FakeWindow w;
        ApplyOptionsFollowUp(NoteOptions(s), s, w);
        // The whole map is compared, so an extra menu item set by the call fails the test as well
        // as a missing one.
        EXPECT_EQ(w.menus, (std::map<std::string, bool>{{"mnuFileSub(0)", editor},
                                                         {"mnuFileSub(12)", editor},
                                                         {"mnuCommSub(12)", editor},
                                                         {"mnuCommSub(26)", !editor}}));
        EXPECT_TRUE(w.refreshes.empty());
        EXPECT_TRUE(w.pathChanges.empty());
        EXPECT_EQ(w.machineLists, 0);
        EXPECT_FALSE(s.gPcListChanged);
    }
}

TEST(OptionFollowUp, TheMachineListIsFilledAgainWhenItsOptionChanged) {
    foundation::SessionState s = machineSession();
    s.gShowCommMachinesOnly = true;
    // The snapshot has to be taken before the option changes, because the follow-up works from the
    // difference between it and the session.
    const OptionsBefore before = NoteOptions(s);
    s.gShowCommMachinesOnly = false;
    FakeWindow w;
    ApplyOptionsFollowUp(before, s, w);
    EXPECT_EQ(w.machineLists, 1);
    EXPECT_TRUE(w.refreshes.empty());
}

TEST(OptionFollowUp, ANewPageSizeReadsThePcListOnce) {
    foundation::SessionState s = machineSession();
    const OptionsBefore before = NoteOptions(s);
    s.gMaxFileOnePage = 1000;
    FakeWindow w;
    ApplyOptionsFollowUp(before, s, w);
    // Exactly one refresh, and its false means the list is not sent back to its first page.
    EXPECT_EQ(w.refreshes, std::vector<bool>{false});
    EXPECT_TRUE(s.gPcListChanged);
    EXPECT_TRUE(w.pathChanges.empty());
}

TEST(OptionFollowUp, ChangedPathOptionsReturnAMachineToPathOne) {
    struct Case {
        int32_t sourceKind;
        bool nodeBelowTop;
        bool flipMulti;
        bool flipSame;
        bool changesPath;
    };
    // The path changes only for a machine source with the node below the top and at least one of
    // the two path options flipped. The third row flips neither, the fourth has the node at the
    // top, and the fifth has another source kind; each expects no call.
    const Case cases[] = {
        {foundation::kSourceMachine, true, true, false, true},
        {foundation::kSourceMachine, true, false, true, true},
        {foundation::kSourceMachine, true, false, false, false},
        {foundation::kSourceMachine, false, true, false, false},
        {foundation::kSourceMyComputer, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceKind) + " " + std::to_string(c.nodeBelowTop) + std::to_string(c.flipMulti) +
                     std::to_string(c.flipSame));
        foundation::SessionState s = machineSession();
        s.gSourceKind = c.sourceKind;
        const OptionsBefore before = NoteOptions(s);
        if (c.flipMulti) s.gMultiPathEnable = !s.gMultiPathEnable;
        if (c.flipSame) s.gSameFolderForPaths = !s.gSameFolderForPaths;
        FakeWindow w;
        w.nodeBelowTop = c.nodeBelowTop;
        ApplyOptionsFollowUp(before, s, w);
        EXPECT_EQ(w.pathChanges.size(), c.changesPath ? 1u : 0u);
        if (c.changesPath) {
            // The call goes to path 1 with rereadPc true, so the PC side is reread through it and
            // no separate Refresh_PcSide is expected below.
            EXPECT_EQ(w.pathChanges.front(), std::make_pair(int32_t{1}, true));
        }
        EXPECT_TRUE(w.refreshes.empty());
    }
}

// The Sx tree is tried first. When it takes the check, the FTP tree must not be called at all,
// which is why ftpCheck stays without a value.
TEST(OptionFollowUp, OnlyTheCncMemoryTreeTakesTheSubFolderCheckWhenItExists) {
    foundation::SessionState s = machineSession();
    FakeWindow w;
    ApplyOptionsFollowUp(NoteOptions(s), s, w);
    EXPECT_EQ(w.sxCheck, std::optional<bool>(false));
    EXPECT_EQ(w.ftpCheck, std::nullopt);

    // Without an Sx tree the same options reach the FTP tree, whose check comes out true because
    // gFtpDispSpeed is false.
    FakeWindow noSx;
    noSx.hasSx = false;
    ApplyOptionsFollowUp(NoteOptions(s), s, noSx);
    EXPECT_EQ(noSx.ftpCheck, std::optional<bool>(true));
}

}  // namespace
}  // namespace qel::window
