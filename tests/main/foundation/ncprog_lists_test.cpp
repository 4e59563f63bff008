// Selection and transfer lists.
#include "foundation/ncprog.h"

#include <gtest/gtest.h>

namespace qel::foundation {
namespace {

using Names = std::vector<std::string>;
using Flags = std::vector<bool>;

// Builds a view from its rows and the folder text kept in its tag. The arguments are taken by
// value and moved, so callers can pass temporaries.
MemoryListView view(std::vector<MemoryListItem> items, std::string tag = "/pc/") {
    MemoryListView v;
    v.items = std::move(items);
    v.tagText = std::move(tag);
    return v;
}

// a.nc and c.nc selected files, DIR1 a selected folder, b.nc not selected.
MemoryListView mixed(std::string tag = "/pc/") {
    // The columns are name, type, selected and own folder. The folders are written once without
    // and once with a final "/", so a collector that joins them blindly would give "/db/onea.nc"
    // or a doubled separator.
    return view({{"a.nc", "", true, "/db/one"},
                 {"DIR1", "DIR", true, ""},
                 {"b.nc", "", false, "/db/two/"},
                 {"c.nc", "", true, "/db/two/"}},
                std::move(tag));
}

MemoryListView onlyFolders() { return view({{"D1", "DIR", true, ""}, {"D2", "DIR", true, ""}}); }

// The source kind decides which folder heads the names. Machine, FTP and computer use the current
// PC folder, the registered folder has its own, and the advanced and database kinds take the
// folder of the row. As one folder must be returned for several rows, it is the one of the last
// selected file, "/db/two/". An unknown kind gives bare names. The folder comes back as stored,
// "/pc" without a separator, though the names are joined with one.
TEST(PcSelectionTest, FolderBySourceKind) {
    struct Case {
        int32_t kind;
        Names names;
        std::string folder;
    } cases[] = {
        {kSourceMachine, {"/pc/a.nc", "/pc/c.nc"}, "/pc"},
        {kSourceMachineAdvanced, {"/db/one/a.nc", "/db/two/c.nc"}, "/db/two/"},
        {kSourceDatabase, {"/db/one/a.nc", "/db/two/c.nc"}, "/db/two/"},
        {kSourceFolder, {"/reg/a.nc", "/reg/c.nc"}, "/reg/"},
        {kSourceFtp, {"/pc/a.nc", "/pc/c.nc"}, "/pc"},
        {kSourceMyComputer, {"/pc/a.nc", "/pc/c.nc"}, "/pc"},
        {0, {"a.nc", "c.nc"}, ""},
    };
    SessionState st;
    st.gPcFolder = "/pc";
    st.gSourceFolder = "/reg/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        st.gSourceKind = c.kind;
        MemoryListBox box;
        // Old names and three old flags must give way to two names and two false flags: the
        // selected folder DIR1 and the unselected b.nc take no place in either list.
        box.items = {"stale"};
        Flags flags{true, true, true};
        EXPECT_EQ(modNcProg_CollectPcSelection(st, mixed(), box, flags), c.folder);
        EXPECT_EQ(box.items, c.names);
        EXPECT_EQ(flags, (Flags{false, false}));
    }
}

TEST(CollectorsTest, OnlyFoldersAndEmptyViews) {
    SessionState st;
    st.gSourceKind = kSourceFolder;
    st.gSourceFolder = "/reg";
    st.gConnKind = 2;
    st.gNcCurrentKey = "/CNC";

    // Only folders selected: no file names; the has-folder flag from the folder collector.
    MemoryListBox box;
    Flags flags;
    // Without a file the PC collector returns no folder, even though one is set in the state. The
    // CNC collector below still returns its folder, with the final "/" added.
    EXPECT_EQ(modNcProg_CollectPcSelection(st, onlyFolders(), box, flags), "");
    EXPECT_TRUE(box.items.empty());
    EXPECT_EQ(modNcProg_CollectNcSelection(st, onlyFolders(), box, flags), "/CNC/");
    EXPECT_TRUE(box.items.empty());
    modNcProg_CollectSelectedFiles(onlyFolders(), box, flags, "p/");
    EXPECT_TRUE(box.items.empty());
    // An empty list still comes with one false flag, so the number of flags must not be taken for
    // the number of names.
    EXPECT_EQ(flags, Flags{false});
    bool hasFolder = false;
    modNcProg_CollectSelectionWithFolders(onlyFolders(), box, flags, "", hasFolder);
    EXPECT_TRUE(hasFolder);
    EXPECT_EQ(box.items, (Names{"D1/", "D2/"}));
    EXPECT_EQ(flags, (Flags{true, true}));

    // An empty view leaves no stale entries behind in the target.
    MemoryListView empty = view({});
    auto collectors = {0, 1, 2, 3};
    for (int which : collectors) {
        SCOPED_TRACE(which);
        // All four collectors get the same leftovers, because they have to clear the target before
        // they look at the rows.
        box.items = {"stale1", "stale2"};
        flags = {true, true};
        bool has = false;
        switch (which) {
        case 0: modNcProg_CollectPcSelection(st, empty, box, flags); break;
        case 1: modNcProg_CollectNcSelection(st, empty, box, flags); break;
        case 2: modNcProg_CollectSelectedFiles(empty, box, flags, ""); break;
        case 3: modNcProg_CollectSelectionWithFolders(empty, box, flags, "", has); break;
        }
        EXPECT_TRUE(box.items.empty());
        EXPECT_EQ(flags, Flags{false});
        EXPECT_FALSE(has);
    }
}

TEST(CollectorsTest, SelectionWithFoldersUsesTheViewsSeparator) {
    MemoryListBox box;
    Flags flags;
    bool hasFolder = false;
    modNcProg_CollectSelectionWithFolders(mixed("//CNC_MEM/USER/"), box, flags, "//CNC_MEM/USER/", hasFolder);
    EXPECT_EQ(box.items, (Names{"//CNC_MEM/USER/a.nc", "//CNC_MEM/USER/DIR1/", "//CNC_MEM/USER/c.nc"}));
    EXPECT_EQ(flags, (Flags{false, true, false}));
    EXPECT_TRUE(hasFolder);

    // The flag is never cleared here.
    modNcProg_CollectSelectionWithFolders(view({{"x", "", true, ""}}), box, flags, "", hasFolder);
    EXPECT_TRUE(hasFolder);
    EXPECT_EQ(box.items, Names{"x"});
}

// An empty current folder must stay empty: adding the separator to it would turn bare names into
// paths from the root.
TEST(CollectorsTest, NcSelectionFolder) {
    struct Case {
        int32_t connKind;
        const char* family;
        const char* current;
        const char* folder;
    } cases[] = {
        {2, "KR41e", "/DATA_SV", "/DATA_SV/"},       // FTP: the server folder, one "/"
        {1, "KR64e", "//CNC_MEM/USER/", "//CNC_MEM/USER/"},
        {1, "KR41e", "//CNC_MEM/USER/", ""},         // number-addressed: names alone
        {2, "KR41e", "", ""},
    };
    for (const auto& c : cases) {
        SessionState st;
        st.gConnKind = c.connKind;
        st.gCncFamily = c.family;
        st.gNcCurrentKey = c.current;
        MemoryListBox box;
        Flags flags;
        EXPECT_EQ(modNcProg_CollectNcSelection(st, mixed(), box, flags), c.folder);
        EXPECT_EQ(box.items, (Names{std::string(c.folder) + "a.nc", std::string(c.folder) + "c.nc"}));
    }
}

// The prefix is put in front as it is, with no separator between, so "O" and "a.nc" give "Oa.nc".
TEST(CollectorsTest, SelectedFilesWithPrefix) {
    MemoryListBox box;
    Flags flags;
    modNcProg_CollectSelectedFiles(mixed(), box, flags, "O");
    EXPECT_EQ(box.items, (Names{"Oa.nc", "Oc.nc"}));
    EXPECT_EQ(flags, (Flags{false, false}));
}

TEST(CopyListTest, CopiesNamesAndFlags) {
    SessionState st;
    // Five flags against two names: the copy has to replace the flags as a whole, not just
    // overwrite the first two.
    st.gSourceListFlags = {true, true, true, true, true};
    MemoryListBox from;
    from.items = {"//CNC_MEM/USER/A/", "//CNC_MEM/USER/B.NC"};
    MemoryListBox to;
    to.items = {"old"};
    modNcProg_CopyListBox(st, from, to, Flags{true, false});
    EXPECT_EQ(to.items, from.items);
    EXPECT_EQ(st.gSourceListFlags, (Flags{true, false}));

    MemoryListBox names;
    MemoryListBox src;
    src.items = {"/a/b/c.nc", "d.nc", "/x/"};
    // Keeps what follows the last separator and puts the new folder in front. "d.nc" has no
    // separator and is taken whole; "/x/" ends in one, so nothing is left of it and the target is
    // the folder alone.
    modNcProg_CopyListBoxNames(st, src, names, Flags{false, false, true}, "/", "//CNC_MEM/USER/PATH1/");
    EXPECT_EQ(names.items, (Names{"//CNC_MEM/USER/PATH1/c.nc", "//CNC_MEM/USER/PATH1/d.nc", "//CNC_MEM/USER/PATH1/"}));
    EXPECT_EQ(st.gSourceListFlags, (Flags{false, false, true}));

    // The internal clipboard is a list and its flags.
    InternalClipboard clip;
    SessionState pc;
    pc.gSourceKind = kSourceMachine;
    pc.gPcFolder = "/mcn/";
    modNcProg_CollectPcSelection(pc, mixed(), clip.pcNames, clip.pcFlags);
    // The names are headed by the PC folder of the state, not by the view's tag "/pc/", and its
    // final "/" is not doubled.
    EXPECT_EQ(clip.pcNames.items, (Names{"/mcn/a.nc", "/mcn/c.nc"}));
}

}  // namespace
}  // namespace qel::foundation
