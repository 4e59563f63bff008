// The saved settings' records, the start's folders and the menu tree.
#include "window/menutable.h"
#include "window/settings.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace qel::window {
namespace {

TEST(Settings, PageSizeOutsideItsRangeIsFiveHundredAndTheStoredValueStays) {
    struct Case {
        // Both ends of the range count as valid: 100 and 5000 are used as stored, while 99 and
        // 5001 fall back to 500. A value outside is not moved to the nearer limit, so 5001 gives
        // 500 and not 5000.
        int32_t stored, page;
    } cases[] = {{0, 500}, {-1, 500}, {70000, 500}, {99, 500}, {100, 100}, {5000, 5000}, {5001, 500}, {2500, 2500}};
    for (const Case& c : cases) {
        EXPECT_EQ(EffectivePageSize(c.stored), c.page) << c.stored;
        foundation::clsConfIO_ComOption rec;
        rec.MaxFileOnePage = c.stored;
        rec.EditorCommand = "ed";
        rec.SpecifyEditor = 1;
        foundation::SessionState s;
        // The first argument is the result of reading the record. With 0 the record's fields are
        // taken over; the next test passes 3 and gets the defaults.
        ApplyOptionRecord(0, rec, s);
        // The options after it are read all the same, and the value goes back as it came.
        EXPECT_EQ(s.gEditorCommand, "ed");
        EXPECT_TRUE(s.gSpecifyEditor);
        // The round trip must keep the raw number: a stored 70000 pages by 500 but is written back
        // as 70000, so the session has to hold the stored value and not the effective one.
        EXPECT_EQ(OptionRecord(s).MaxFileOnePage, c.stored);
    }
}

TEST(Settings, AnUnreadableOptionRecordGivesTheDefaultsAndStartValuesAreAlwaysSet) {
    foundation::clsConfIO_ComOption rec;
    rec.RefreshBeforeSort = 1;
    rec.MaxFileOnePage = 900;
    foundation::SessionState s;
    // Set to something other than the default, so that the 0 expected below proves the call resets
    // it and does not merely leave it alone.
    s.gLowerFileListDblClick = 2;
    // The record holds a valid page size of 900 and a set flag; neither may reach the session when
    // the read failed.
    ApplyOptionRecord(3, rec, s);
    EXPECT_FALSE(s.gRefreshBeforeSort);
    EXPECT_EQ(s.gMaxFileOnePage, 500);
    EXPECT_EQ(s.gEditorCommand, "NOTEPAD.EXE");
    EXPECT_EQ(s.gViewerCommand, "NOTEPAD.EXE");
    EXPECT_TRUE(s.gNcDispSpeed);
    EXPECT_TRUE(s.gFtpDispSpeed);
    EXPECT_FALSE(s.gFtpTransferType);
    EXPECT_EQ(s.gUpperFileListDblClick, 0);
    for (bool v : {s.gMultiPathEnable, s.gSameFolderForPaths, s.gShowCommMachinesOnly, s.gConnectOnSelect}) EXPECT_TRUE(v);
    EXPECT_EQ(s.gLowerFileListDblClick, 0);
    EXPECT_EQ(s.gDirBSizeUnit, 2);

    // Any stored non-zero flag is true and goes back as 1.
    rec = {};
    rec.NcDispSpeed = 0;
    rec.FtpTransferType = 7;
    rec.SpecifyViewer = -1;
    // The session still holds the defaults from the failed read, where the NC speed display was
    // on, so finding it off shows that a stored 0 overrides the default.
    ApplyOptionRecord(0, rec, s);
    EXPECT_FALSE(s.gNcDispSpeed);
    EXPECT_TRUE(s.gFtpTransferType);
    EXPECT_EQ(OptionRecord(s).FtpTransferType, 1);
    EXPECT_EQ(OptionRecord(s).SpecifyViewer, 1);
}

TEST(Settings, DisplayRecordReadAndWritten) {
    foundation::clsConfIO_ComDisplay rec;
    rec.DispToolBar = 0;
    rec.DispStatusBar = 1;
    rec.SepBarLeft = 3000;
    // A stored separator position of 0 reads as false, the same as a position that was never read.
    rec.FileSepBarTop = 0;
    rec.UpperFileListMode = 5;
    rec.LowerFileListSortItem = 6;
    const DisplaySettings d = ReadDisplaySettings(0, rec);
    EXPECT_FALSE(d.toolbar);
    EXPECT_TRUE(d.statusBar);
    EXPECT_EQ(d.sepBarLeft, 3000);
    EXPECT_FALSE(d.fileSepBarTop);
    EXPECT_EQ(d.upperListMode, 5);
    EXPECT_EQ(d.lowerSortItem, 6);

    // The same record with a non-zero read result: its toolbar 0, separator 3000 and list mode 5
    // must all give way to the defaults.
    const DisplaySettings unread = ReadDisplaySettings(1, rec);
    EXPECT_TRUE(unread.toolbar);
    EXPECT_FALSE(unread.sepBarLeft);
    EXPECT_EQ(unread.upperListMode, 1);

    foundation::SessionState s;
    s.gUpperListMode = 5;  // written back as it was read
    s.gUpperAutoArrange = true;
    // The positions and bar switches come from the second argument, the list modes and arrange
    // flags from the session.
    const auto out = DisplayRecord(s, {2500, 2700, false, true});
    EXPECT_EQ(out.UpperFileListMode, 5);
    EXPECT_EQ(out.UpperFileListAutoArrange, 1);
    EXPECT_EQ(out.LowerFileListAutoArrange, 0);
    EXPECT_EQ(out.DispToolBar, 0);
    EXPECT_FLOAT_EQ(out.SepBarLeft, 2500);
    EXPECT_FLOAT_EQ(out.FileSepBarTop, 2700);
}

class StartPaths : public test::QelEnvTest {};

TEST_F(StartPaths, FoldersGetOneSlashAndTheTemporaryFolderIsAlwaysThePrivateOne) {
    const std::string app = work() + "/App";
    const std::string ini = app + "/TarnProject/Varda/Data/TarnViewer.ini";
    struct Case {
        std::string appFolder;
        std::optional<std::string> viewerIni;  // nullopt: no file
        std::string root;
    } cases[] = {
        {app, std::nullopt, "/"},
        {app + "/", "[OTHER]\nX=1\n", "/"},
        {app, "[SERVER]\nSHARED_NCDATA_ROOT_DRIVE=/srv/nc\n", "/srv/nc/"},
        {app, "[SERVER]\nSHARED_NCDATA_ROOT_DRIVE=/srv/nc/\n", "/srv/nc/"},
    };
    for (const Case& c : cases) {
        // Each case starts without the ini file of the case before it; a leftover would supply a
        // root where "/" is expected.
        std::filesystem::remove_all(app);
        if (c.viewerIni) {
            test::makeDirs(app + "/TarnProject/Varda/Data");
            test::writeFile(ini, *c.viewerIni);
        }
        foundation::SessionState s;
        Build_StartPaths(s, c.appFolder, "/tmp/private");
        EXPECT_EQ(s.gAppPath, app + "/");
        EXPECT_EQ(s.gDocwellDirIni, app + "/TarnProject/Varda/Data/DocwellDir.ini");
        EXPECT_EQ(s.gRunguardIni, app + "/TarnProject/Varda/Data/Runguard.ini");
        EXPECT_EQ(s.gTarnViewerIni, ini);
        // A missing file and a file without the SERVER section both give "/", and a root stored
        // with or without its final slash ends in exactly one.
        EXPECT_EQ(s.gSharedNcDataRoot, c.root);
        EXPECT_EQ(s.gTempPath, "/tmp/private/");
    }
}

TEST(MenuTable, IndicesAreUniqueAndFortyOneItemsAreHiddenAtBuild) {
    std::set<std::string> keys;
    int hiddenAtBuild = 0;
    for (const MenuEntry& e : MenuTable()) {
        EXPECT_TRUE(keys.insert(MenuKey(e.array, e.index)).second) << MenuKey(e.array, e.index);
        if (e.flags & kMenuHiddenAtBuild) ++hiddenAtBuild;
        if (e.parentArray) {
            // The set holds only the entries passed so far, so this also demands order: a parent
            // must stand before its children in the table.
            EXPECT_TRUE(keys.count(MenuKey(e.parentArray, e.parentIndex))) << e.array;
        }
    }
    // Adding or removing an entry with the hidden flag changes this count, and the test's name
    // states it too.
    EXPECT_EQ(hiddenAtBuild, 41);
}

}  // namespace
}  // namespace qel::window
