// The folder trees' plain rules: path forms, keys, how a key names a server or CNC folder,
// the PC folders, the listing answers and the drag timers.
#include "trees/dtreecore.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace qel::trees {
namespace {

using qel::test::makeDirs;

// A usable path comes back trimmed and closed with one separator, so "  /a/b " and "/a/b/" give
// the same text. Sx mode also drops leading separators ("///TOP/A" becomes "TOP/A/") unless
// nothing else is left. Modes with no path form give an empty string.
TEST(DtreeRules, PathFormsOfEachMode) {
    struct Case {
        int32_t mode;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {kDtreeFtp, "  /a/b ", "/a/b/"},
        {kDtreeFtp, "/a/b/", "/a/b/"},
        {kDtreeSx2, "//CNC_MEM/USER", "//CNC_MEM/USER/"},
        {kDtreeSx3, "1/CNC_MEM/", "1/CNC_MEM/"},
        {kDtreeFtpRoot, "", "/"},
        {kDtreeSx, "///TOP/A", "TOP/A/"},
        {kDtreeSx, "/", "/"},
        {kDtreeNormal, "/anything/", ""},
        {3, "/anything/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DtreeNormalizePath(c.mode, "/", c.text), c.expected) << c.mode << c.text;
}

// These paths are checked against the disk, so the folders have to exist before the calls.
TEST(DtreeRules, PcPathsAreCutAtTheFirstMissingLevelAndKeepTheirCase) {
    qel::test::TempDir tmp;
    makeDirs(tmp / "Data/Sub");
    ASSERT_EQ(::symlink((tmp / "Data").c_str(), (tmp / "Link").c_str()), 0);
    const std::string base = tmp.path();
    EXPECT_EQ(DtreeNormalizePcPath(" " + base + "/Data/Sub "), base + "/Data/Sub/");
    // The walk stops at the first level that is not there: Sub does exist under Data, but it is
    // not looked for once "missing" fails.
    EXPECT_EQ(DtreeNormalizePcPath(base + "/Data/missing/Sub"), base + "/Data/");
    // Linux names are case-sensitive: another case is another (missing) folder.
    EXPECT_EQ(DtreeNormalizePcPath(base + "/data/Sub"), base + "/");
    EXPECT_EQ(DtreeNormalizePcPath(base + "//Data//Sub/"), base + "/Data/Sub/");
    // A link to a folder counts as a level and keeps its own name; it is not replaced by the
    // folder it points to.
    EXPECT_EQ(DtreeNormalizePcPath(base + "/Link/Sub"), base + "/Link/Sub/");
    EXPECT_EQ(DtreeNormalizePcPath(""), "/");
}

TEST(DtreeRules, KeysCountsAndCuts) {
    EXPECT_EQ(DtreeMakeNodeKey("/Data/ab/", true), "/DATA/AB/");
    EXPECT_EQ(DtreeMakeNodeKey("/Data/ab/", false), "/Data/ab/");
    // Only ASCII letters change; other characters stay as their bytes.
    EXPECT_EQ(DtreeMakeNodeKey("/d\xC3\xA9/", true), "/D\xC3\xA9/");
    // Every separator counts, doubled ones too: two in front, one between the names and one at the
    // end make 4.
    EXPECT_EQ(DtreeGetCharNums("//CNC_MEM/USER/", "/"), 4);
    // An empty separator has to give 0, since it would match at every position.
    EXPECT_EQ(DtreeGetCharNums("//CNC_MEM/USER/", ""), 0);
    // The closing separator is dropped for the listing, except for the root, which would otherwise
    // become an empty path.
    EXPECT_EQ(DtreeListingFolder("/a/b/", "/"), "/a/b");
    EXPECT_EQ(DtreeListingFolder("/", "/"), "/");
    EXPECT_EQ(DtreeParentPrefix("/a/b/", "/"), "/a/");
    // The root has no parent, and the empty result tells it apart from a first-level folder, whose
    // parent is "/".
    EXPECT_EQ(DtreeParentPrefix("/", "/"), "");
}

TEST(DtreeRules, KeysNameServerAndCncFolders) {
    EXPECT_EQ(DtreeFtpServerFolder(kDtreeFtp, "", "/a/b/", "/"), "/a/b/");
    EXPECT_EQ(DtreeFtpServerFolder(kDtreeFtpRoot, "/DATA_SV", "/a/b/", "/"), "/DATA_SV/a/b/");
    // In this mode the key's first part is no folder: "7/a/" loses its "7" and leaves "/a/".
    EXPECT_EQ(DtreeFtpServerFolder(kDtreeFtp2, "/", "7/a/", "/"), "/a/");
    EXPECT_EQ(DtreeFtpServerFolder(kDtreeFtp2, "/", "7/", "/"), "/");
    // The leading "1/" gives way to "//", while a key of the other Sx mode below already has that
    // form and passes unchanged.
    EXPECT_EQ(DtreeSxCncFolder(kDtreeSx3, "1/CNC_MEM/USER/", "/"), "//CNC_MEM/USER/");
    EXPECT_EQ(DtreeSxCncFolder(kDtreeSx2, "//CNC_MEM/USER/", "/"), "//CNC_MEM/USER/");
}

TEST(DtreeRules, LoginFoldersAndServerRoots) {
    // Levels come outermost first, each pairing the whole key down to that level with the level's
    // own name.
    EXPECT_EQ(DtreeLoginLevels("/a/b/", "/"), (std::vector<DtreeLevel>{{"/a/", "a"}, {"/a/b/", "b"}}));
    EXPECT_TRUE(DtreeLoginLevels("/", "/").empty());

    DtreeFtpRoot plain = DtreeFtpRootOf("/", "/prog", "/");
    EXPECT_FALSE(plain.below);
    EXPECT_EQ(plain.rootDir, "/");
    EXPECT_EQ(plain.loginDir, "/prog");
    // With a root below "/", the login folder is given relative to it: "/DATA_SV/prog" less
    // "/DATA_SV" is "/prog".
    DtreeFtpRoot alias = DtreeFtpRootOf("/DATA_SV", "/DATA_SV/prog", "/");
    EXPECT_TRUE(alias.below);
    EXPECT_EQ(alias.rootDir, "/DATA_SV");
    EXPECT_EQ(alias.loginDir, "/prog");
    // Only the first level becomes the root, however deep the given folder lies.
    EXPECT_EQ(DtreeFtpRootOf("/A/B/C", "/A/B/C", "/").rootDir, "/A");
}

TEST(DtreeRules, PcFoldersSkipFilesAndTheInvalidAttributes) {
    qel::test::TempDir tmp;
    makeDirs(tmp / "A/inner");
    makeDirs(tmp / ".B");
    makeDirs(tmp / "C");
    qel::test::writeFile(tmp / "file.txt", "x");
    ASSERT_EQ(::symlink((tmp / "C").c_str(), (tmp / "D").c_str()), 0);
    // The link D counts as a folder because its target is one; file.txt is left out whatever the
    // mask.
    EXPECT_EQ(DtreeListPcFolders(tmp.path() + "/", 6, false), (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(DtreeListPcFolders(tmp.path() + "/", 0, false), (std::vector<std::string>{".B", "A", "C", "D"}));
    // With the last argument true the search ends at one folder, enough to know whether there are
    // any.
    EXPECT_EQ(DtreeListPcFolders(tmp.path() + "/", 6, true).size(), 1u);
    EXPECT_TRUE(DtreeListPcFolders(tmp / "C/", 6, false).empty());
    // A missing folder gives the same empty list as an existing one without subfolders, so the
    // result alone cannot tell them apart.
    EXPECT_TRUE(DtreeListPcFolders(tmp / "missing/", 6, false).empty());
}

TEST(DtreeRules, TopFoldersAreTheRootTheHomeAndRemovableVolumesOnce) {
    const std::vector<DtreeTopFolder> mounted = {
        {"/", "root", true},          {"/boot", "", true},         {"/media/usb", "STICK", true},
        {"/run/media/me/CARD", "", true}, {"/mnt/data/", "", true}, {"/media/usb/", "again", true},
    };
    // Paths are compared once closed with a separator, so "/media/usb/" repeats "/media/usb" and
    // the first label, STICK, stays. An empty label is filled from the last level of the path, as
    // with CARD.
    EXPECT_EQ(DtreePcTopFolders("/home/me", mounted),
              (std::vector<DtreeTopFolder>{{"/", "/", true},
                                           {"/home/me/", "me", false},
                                           {"/media/usb/", "STICK", true},
                                           {"/run/media/me/CARD/", "CARD", true},
                                           {"/mnt/data/", "data", true}}));
    // A home folder that is the root itself adds no second entry.
    EXPECT_EQ(DtreePcTopFolders("/", {}).size(), 1u);
}

TEST(DtreeRules, ListingAnswersSkipNamesThatWouldAddressAnotherNode) {
    std::vector<std::string> collection;
    DtreePending collect{kPurposeCollect, "/x/"};
    EXPECT_FALSE(DtreeTakeNames(collect, {"", "A", "a/b", ".", "..", "B\\C", "C"}, collection));
    EXPECT_EQ(collection, (std::vector<std::string>{"A", "C"}));

    // A check ends at the first usable name and takes no more.
    collection.clear();
    DtreePending check{kPurposeCheck, "/x/"};
    // A batch without a usable name leaves the check pending, so a later batch can still answer
    // it.
    EXPECT_FALSE(DtreeTakeNames(check, {"", "..", "a/b"}, collection));
    EXPECT_EQ(check.purpose, kPurposeCheck);
    EXPECT_TRUE(DtreeTakeNames(check, {"", "Z", "Y"}, collection));
    EXPECT_EQ(check.purpose, kPurposeNone);
    // Once answered, the purpose is none and late names are ignored.
    EXPECT_FALSE(DtreeTakeNames(check, {"W"}, collection));
    EXPECT_TRUE(collection.empty());
}

// Keeps the last state asked for, so the test can read it without real time passing.
class RecordingTimer : public DtreeTimer {
public:
    void setEnabled(bool on) override { enabled = on; }
    bool enabled = false;
};

TEST(DtreeRules, DragTimersFollowTheBandsAndTheRestingCursor) {
    // Declared before the drag object, which is handed their addresses, so they outlive it.
    RecordingTimer scroll, expand;
    DtreeDragAuto drag;
    // Without bound timers nothing is remembered.
    drag.over(300, 50, 3000, true);
    EXPECT_EQ(drag.lastY(), 0);

    drag.bindScroll(&scroll);
    drag.bindExpand(&expand);
    struct Step {
        double x, y;
        bool highlight;
        int16_t direction;
        bool scrolling, expanding;
    };
    // The steps share one drag object and their order matters: expanding needs the same point
    // twice in a row, so (310, 1500) first only stores the rest point and starts the timer on its
    // repeat.
    const std::vector<Step> steps = {
        {300, 50, true, -1, true, false},    // top band
        {300, 0, true, 0, false, false},     // the edge itself is no band: rest point stored
        {300, 2850, true, 1, true, false},   // bottom band
        {300, 3000, true, 0, false, false},  // the height itself is no band
        {300, 3000, true, 0, false, true},   // resting on one point over a node
        {300, 3000, false, 0, false, false}, // no node under the cursor
        {310, 1500, true, 0, false, false},  // moved: a new rest point
        {310, 1500, true, 0, false, true},
    };
    for (const Step& s : steps) {
        drag.over(s.x, s.y, 3000, s.highlight);
        EXPECT_EQ(drag.direction(), s.direction) << s.y;
        EXPECT_EQ(scroll.enabled, s.scrolling) << s.y;
        EXPECT_EQ(expand.enabled, s.expanding) << s.y;
    }
    // The last step left the expand timer running, so this shows that leaving the tree stops it.
    drag.left();
    EXPECT_FALSE(scroll.enabled);
    EXPECT_FALSE(expand.enabled);
    // The rest point was still x = 310 from the last steps; leaving is followed by this separate
    // call to clear it.
    drag.resetRest();
    EXPECT_EQ(drag.restX(), 0);
}

}  // namespace
}  // namespace qel::trees
