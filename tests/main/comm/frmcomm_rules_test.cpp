// The transfer dialog's rules without a window: captions by operation code, folder texts and
// targets, tree keys, the rename OK rule, progress, the card area's refusals, placement and
// the PC lookup.
#include "comm/dialogbusy.h"
#include "comm/frmcommcore.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qel::comm {
namespace {

// Each row runs commCaptionTexts on an operation code, a source kind and a clipboard mode, and
// compares the text numbers it returns. Codes 1 and 33 must share one set of texts, as must 2 and
// 34. Code 8 is not enough on its own: clipboard mode 10 gives the move texts (280, 122), 11 the
// copy texts (282, 123) and 0 gives zeros.
TEST(CommRules, CaptionsByOperationCode) {
    struct Case {
        const char* name;
        int32_t op, sourceKind, clipboardMode;
        int32_t caption, source, destination, ok;
    } cases[] = {
        {"download", 1, 0, 0, 7, 240, 0, 116},        {"download from a tree", 33, 0, 0, 7, 240, 0, 116},
        {"upload", 2, 0, 0, 8, 241, 0, 117},          {"upload to a tree node", 34, 0, 0, 8, 241, 0, 117},
        {"delete", 3, 0, 0, 9, 242, 0, 115},          {"DNC run", 4, 0, 0, 10, 243, 0, 118},
        {"move from the list", 8, 0, 10, 15, 280, 0, 122}, {"move by drag", 24, 6, 0, 15, 280, 0, 122},
        {"copy from the list", 8, 0, 11, 16, 282, 0, 123}, {"copy by drag", 40, 7, 0, 16, 282, 0, 123},
        {"paste of nothing", 8, 0, 0, 0, 0, 0, 0},     {"rename", 9, 0, 0, 18, 285, 286, 124},
        {"create folder", 10, 0, 0, 576, 0, 286, 125}, {"unknown code", 99, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const CommCaptionTexts t = commCaptionTexts(c.op, c.sourceKind, c.clipboardMode);
        EXPECT_EQ(t.caption, c.caption) << c.name;
        EXPECT_EQ(t.source, c.source) << c.name;
        EXPECT_EQ(t.destination, c.destination) << c.name;
        EXPECT_EQ(t.ok, c.ok) << c.name;
        // Cancel stays 114 even in the rows where the other four numbers are 0, such as code 99.
        EXPECT_EQ(t.cancel, 114) << c.name;
    }
    EXPECT_TRUE(commCaptionTexts(10, 0, 0).captionWithFolderWord);
    // The arrays compare position by position, so order counts: download and upload differ in the
    // first three entries and share 252, 253, 254 in the last three.
    EXPECT_EQ(commCaptionTexts(1, 0, 0).options, (std::array<int32_t, 6>{252, 255, 257, 252, 253, 254}));
    EXPECT_EQ(commCaptionTexts(2, 0, 0).options, (std::array<int32_t, 6>{250, 249, 251, 252, 253, 254}));
    EXPECT_EQ(commCaptionTexts(18, 0, 0).paths, 244);
}

// The key is cut after its first slash, and the rest is put behind "//" or, with ftp set, behind
// the root. The result ends in exactly one slash whether or not the key had one: "TOP/PRG" under
// "/home" and "TOP/PRG/" under "/home/" both give "/home/PRG/".
TEST(CommRules, CncFolderFromTheKeyAfterTheTopNode) {
    struct Case {
        std::string key;
        bool ftp;
        std::string root;
        std::string folder;
    } cases[] = {
        {"", false, "", "//"},
        {"TOP", false, "", "//"},
        {"TOP/", false, "", "//"},
        {"TOP/A/", false, "", "//A/"},
        {"TOP/A", false, "", "//A/"},
        {"TOP/CNC_MEM/USER/PATH1", false, "", "//CNC_MEM/USER/PATH1/"},
        {"TOP/PRG", true, "/home", "/home/PRG/"},
        {"TOP/PRG/", true, "/home/", "/home/PRG/"},
        {"TOP", true, "/home", "/home/"},
        {"TOP", true, "/", "/"},
        {"TOP/PRG", true, "/", "/PRG/"},
    };
    // The rows have no names, so the message prints all three inputs to identify a failing one.
    for (const Case& c : cases)
        EXPECT_EQ(cncFolderText(c.key, c.ftp, c.root), c.folder) << c.key << " ftp " << c.ftp << " root " << c.root;
    // An empty path becomes the root folder; otherwise a slash is added only where the path lacks
    // one.
    EXPECT_EQ(pcFolderText(""), "/");
    EXPECT_EQ(pcFolderText("/data/NC"), "/data/NC/");
    EXPECT_EQ(pcFolderText("/data/NC/"), "/data/NC/");
}

TEST(CommRules, DownloadTargetUnderTheConnectionsRoot) {
    EXPECT_EQ(downloadTarget("TOP/CNC_MEM/USER/PATH1", "O1", false, "", true), "//CNC_MEM/USER/PATH1/O1");
    // The key's trailing slash must not be doubled, while the name's own trailing slash has to
    // survive into the target.
    EXPECT_EQ(downloadTarget("TOP/CNC_MEM/USER/PATH1/", "DIR/", false, "", true), "//CNC_MEM/USER/PATH1/DIR/");
    EXPECT_EQ(downloadTarget("TOP", "O1", false, "", true), "//O1");
    // The last argument is false here too, yet the root is still applied because ftp is set; the
    // key is left as it stands only when both flags are false.
    EXPECT_EQ(downloadTarget("TOP/PRG", "O1", true, "/", false), "/PRG/O1");
    EXPECT_EQ(downloadTarget("TOP/PRG", "O1", true, "/home", false), "/home/PRG/O1");
    EXPECT_EQ(downloadTarget("TOP/PRG", "O1", true, "/home/", false), "/home/PRG/O1");
    // Program memory takes no CNC-side name.
    EXPECT_EQ(downloadTarget("TOP", "O1", false, "", false), "TOP/O1");
}

// The key is the number followed by the folder with the root taken off, so "/home/PRG/A/" under
// "/home" with 12 gives "12/PRG/A/". With the last flag set, lower-case letters come out in upper
// case.
TEST(CommRules, TreeKeyOfAFolder) {
    EXPECT_EQ(ftpTreeKey(3, "//CNC_MEM/USER/A/", false, "", false), "3/CNC_MEM/USER/A/");
    EXPECT_EQ(ftpTreeKey(3, "//CNC_MEM/USER/a/", false, "", true), "3/CNC_MEM/USER/A/");
    EXPECT_EQ(ftpTreeKey(12, "/home/PRG/A/", true, "/home", false), "12/PRG/A/");
    // Three cases at once: a root that is a lone slash, a missing trailing slash that must be
    // added, and the change to upper case.
    EXPECT_EQ(ftpTreeKey(12, "/PRG/a", true, "/", true), "12/PRG/A/");
}

// A name that differs only in case counts as new for KR64e and KR8eV but not for KR41e. Trailing
// spaces on either side are ignored in the comparison, so padding a name does not make it new, and
// a blank name is refused.
TEST(CommRules, RenameOkRule) {
    struct Case {
        const char* newName;
        const char* oldName;
        const char* family;
        bool enabled;
    } cases[] = {
        {"o0001", "O0001", "KR64e", true},   {"o0001", "O0001", "KR8eV", true},
        {"o0001", "O0001", "KR41e", false},  {"O0002", "O0001", "KR41e", true},
        {"O0001  ", "O0001", "KR64e", false}, {"O0001", "O0001  ", "KR64e", false},
        {"   ", "O0001", "KR64e", false},    {"", "O0001", "KR64e", false},
        // Creating a folder: there is no old name, any name will do.
        {"NEW", "", "KR41e", true},          {" NEW", "", "KR41e", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renameOkEnabled(c.newName, c.oldName, c.family), c.enabled)
            << "'" << c.newName << "' from '" << c.oldName << "' on " << c.family;
}

TEST(CommRules, ProgressRoundsHalvesToEvenAndStopsAt99) {
    // 99.9 would round to 100, so this checks the cap as well as the rounding.
    EXPECT_EQ(progressPercent(999, 1000), 99);
    EXPECT_EQ(progressPercent(1000, 1000), 99);
    EXPECT_EQ(progressPercent(0, 1000), 0);
    EXPECT_EQ(progressPercent(1, 200), 0);   // 0.5
    EXPECT_EQ(progressPercent(3, 200), 2);   // 1.5
    EXPECT_EQ(progressPercent(5, 200), 2);   // 2.5
    EXPECT_EQ(progressPercent(7, 10), 70);
    // Both operands exceed 32 bits, so a narrowing anywhere in the calculation would spoil the 75.
    // The int64_t literals are needed because shifting a 32-bit int by 32 is undefined.
    EXPECT_EQ(progressPercent(int64_t{3} << 32, int64_t{4} << 32), 75);
}

// The result is 0 when the names are accepted, otherwise the number of the refusal.
TEST(CommRules, CardTextAreaRefusals) {
    EXPECT_EQ(cardAreaRefusal({"O0001.NC", "VARDAPRG.BIN"}, false), 710);
    // The examination stops at the long name, so the reserved one is never reached.
    EXPECT_EQ(cardAreaRefusal({"PROGRAM123.NC", "VARDAPRG.BIN"}, false), 706);
    // The name itself is acceptable, as the same shape passes below with the flag false; the flag
    // alone causes 705.
    EXPECT_EQ(cardAreaRefusal({"O0001.NC"}, true), 705);
    // An empty list is refused with the same number as a name that is too long.
    EXPECT_EQ(cardAreaRefusal({}, false), 706);
    EXPECT_EQ(cardAreaRefusal({"O0001.NC", "A-B_C+D.TXT"}, false), 0);
    // The reserved name is matched with its case, so the lower-case spelling passes.
    EXPECT_EQ(cardAreaRefusal({"vardaprg.bin"}, false), 0);
}

TEST(CommRules, DialogAtTheDropPointKeptInsideTheMainWindow) {
    // The values are left, top, width and height, so the right edge is at 13000 and the bottom at
    // 11000.
    const TwipsRect main{1000, 2000, 12000, 9000};
    // A menu command: where it was placed near the owner.
    DialogPlacement p = anchoredPosition(main, 0, 0, 5000, 4000, 2000, 3000);
    // An anchor of 0, 0 means no drop point: move stays false and the last two arguments come back
    // as the position.
    EXPECT_FALSE(p.move);
    EXPECT_EQ(p.left, 2000);
    EXPECT_EQ(p.top, 3000);
    p = anchoredPosition(main, 500, 600, 5000, 4000, 2000, 3000);
    EXPECT_TRUE(p.move);
    // The anchor is relative to the main window: 1000 + 500 and 2000 + 600. The dialog then ends
    // at 6500 and 6600, well inside, so nothing is pulled back.
    EXPECT_EQ(p.left, 1500);
    EXPECT_EQ(p.top, 2600);
    // Near the lower right corner: its right and bottom edges meet the main window's.
    p = anchoredPosition(main, 11000, 8500, 5000, 4000, 2000, 3000);
    // Unclamped, the left would be 12000 and the right edge 17000, past 13000, so the left is
    // pulled back to 8000. The top likewise goes from 10500 to 7000.
    EXPECT_EQ(p.left, 1000 + 12000 - 5000);
    EXPECT_EQ(p.top, 2000 + 9000 - 4000);
}

// A dialog that notes what the busy state's scope does to it.
struct NotedDialog {
    bool mBusy = false;
    std::vector<std::string> calls;
    // Every call is logged, even one that leaves mBusy unchanged, so a redundant second "idle"
    // would show up in the comparison.
    void Set_Busy(bool on) {
        calls.push_back(on ? "busy" : "idle");
        mBusy = on;
    }
    void Set_Status(int32_t n) { calls.push_back("status " + std::to_string(n)); }
};

// The scope's end makes a busy dialog idle, whoever made it busy, and leaves an idle one as it
// is: what an operation did after ending the busy state itself (its closing box's set-up) stays.
TEST(CommRules, ADialogsBusyStateEndsWithItsScopeUnlessTheOperationEndedIt) {
    struct Case {
        const char* what;
        int32_t status;
        // A plain function pointer, so the lambdas cannot capture and must act through the dialog
        // they are given.
        void (*operation)(NotedDialog&);
        std::vector<std::string> calls;
        bool busyAfter;
    } cases[] = {
        {"an operation that runs to its end",
         3,
         [](NotedDialog&) {},
         {"busy", "status 3", "status 0", "idle"},
         false},
        {"an operation that ended the busy state before its box, which greys OK",
         5,
         [](NotedDialog& d) {
             d.Set_Status(0);
             d.Set_Busy(false);
             d.calls.push_back("OK greyed");
         },
         {"busy", "status 5", "status 0", "idle", "OK greyed"},
         false},
        {"an operation that ended the busy state, then waited again",
         5,
         [](NotedDialog& d) {
             d.Set_Status(0);
             d.Set_Busy(false);
             // Busy is set again here, so the scope's end must act once more and add its own
             // "status 0" and "idle".
             d.Set_Busy(true);
             d.Set_Status(7);
         },
         {"busy", "status 5", "status 0", "idle", "busy", "status 7", "status 0", "idle"},
         false},
        {"an operation that throws",
         11,
         [](NotedDialog&) { throw std::runtime_error("lost"); },
         {"busy", "status 11", "status 0", "idle"},
         false},
        {"nothing under way (status 0)", 0, [](NotedDialog&) {}, {}, false},
        {"nothing under way, busy set by someone else",
         0,
         [](NotedDialog& d) { d.Set_Busy(true); },
         {"busy"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh dialog for each row keeps the logs apart. It is declared outside the try block
        // so that it outlives the scope object and can still be inspected after a throw.
        NotedDialog dialog;
        try {
            // The object needs a name: a temporary would be destroyed at the semicolon, before the
            // operation ran. Its destructor runs when the try block is left, normally or by the
            // exception, and so before the checks below.
            const DialogBusy busy(dialog, c.status);
            c.operation(dialog);
        } catch (const std::runtime_error&) {
        }
        // The order is part of the check: busy comes before the status at the start, and the
        // status is cleared before idle at the end.
        EXPECT_EQ(dialog.calls, c.calls);
        EXPECT_EQ(dialog.mBusy, c.busyAfter);
    }
}

class PcLookup : public qel::test::QelEnvTest {};

TEST_F(PcLookup, AttributesAsADirectorySearchGivesThem) {
    const std::string dir = work() + "/look";
    qel::test::makeDirs(dir + "/sub");
    // Five bytes with no newline, which the size check below relies on.
    qel::test::writeFile(dir + "/plain.nc", "12345");
    qel::test::writeFile(dir + "/.hidden", "x");
    qel::test::writeFile(dir + "/locked.nc", "x");
    ::chmod((dir + "/locked.nc").c_str(), 0444);

    PcEntry e = lookupPcEntry(dir + "/plain.nc");
    EXPECT_TRUE(e.found);
    // An ordinary file reports 128 rather than 0; the folder, the dot-file and the write-protected
    // file below each report a single value of their own.
    EXPECT_EQ(e.attributes, 128);
    EXPECT_EQ(e.size, 5);
    EXPECT_GT(e.modified, 0);
    EXPECT_EQ(lookupPcEntry(dir + "/sub").attributes, 16);
    EXPECT_EQ(lookupPcEntry(dir + "/.hidden").attributes, 2);
    // Root may write to a file whatever its mode bits say, so the write-protected result is
    // checked only for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(lookupPcEntry(dir + "/locked.nc").attributes, 1);
    }
    // A missing file and an empty path are both reported through found, not by an exception.
    EXPECT_FALSE(lookupPcEntry(dir + "/missing.nc").found);
    EXPECT_FALSE(lookupPcEntry("").found);
}

}  // namespace
}  // namespace qel::comm
