// The enable passes of the PC and CNC context menus and of the Communication menu, checked
// over every combination of their inputs against the items' "on exactly when" rules, which
// are written here per item, apart from the passes' step-by-step form.
#include "window/commandmenus.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qel::window {
namespace {

// One place the CNC side may stand at, with the two facts about it that the rules below use. They
// are written down by hand instead of being worked out from the key, so the expected values do not
// lean on the code under test.
struct KeyCase {
    const char* key;
    bool fromItem;
    const char* listTag;
    bool ds;  // the machine node or the data-server area
    bool cm;  // the drive folder item
};

// In the third row the key comes from a list item: it is 1/CNC_MEM while the list still shows 1/.
// Only there do key and list tag differ.
const KeyCase kKeys[] = {
    {"1/", false, "1/", true, false},
    {"1/DATA_SV/JOBS/", false, "1/DATA_SV/JOBS/", true, false},
    {"1/CNC_MEM", true, "1/", false, true},
    {"1/CNC_MEM/USER/", false, "1/CNC_MEM/USER/", false, false},
};

// Which connection flag is set. The loops vary it apart from connKind, so pairs such as kFtp with
// connKind 1 are checked too.
enum Conn { kNone, kNc, kFtp };

// Gives a failure its inputs, since the loop variables are not reported otherwise. The answer of
// deletableData comes from a callback and does not appear here.
std::string describe(const CommandMenuInputs& in, const KeyCase& k) {
    std::ostringstream os;
    os << "W=" << in.pcSelection << " V=" << in.ncSelection << " nc=" << in.ncConnected << " ftp=" << in.ftpConnected
       << " kind=" << in.connKind << " mcn=" << in.connMcnNo << " src=" << in.sourceKind << " fam=" << in.cncFamily
       << " data=" << in.ncDataMode << " M=" << in.mcdTextArea << " dbl=" << in.upperDblClick
       << " E=" << in.specifyEditor << " clipPc=" << in.pcClipboard << " clipNc=" << in.ncClipboard
       << " key=" << k.key << " fromItem=" << k.fromItem << " pcTag=" << in.pcListTag;
    return os.str();
}

// Checks the listed items only: one the pass did not set fails instead of counting as off, and one
// that is set but not listed goes unnoticed. A failed ASSERT leaves just this helper, so the
// caller carries on.
void expectItems(const MenuPass& pass, const std::map<int16_t, bool>& want, const std::string& what) {
    for (const auto& [index, on] : want) {
        auto it = pass.enabled.find(index);
        ASSERT_NE(it, pass.enabled.end()) << "item " << index << " not set; " << what;
        ASSERT_EQ(it->second, on) << "item " << index << "; " << what;
    }
}

TEST(CommandMenusTest, PcContextMenuAgreesWithItsRules) {
    int checked = 0;
    for (int16_t s : {0, 1, 2, 3})
        for (Conn conn : {kNone, kNc, kFtp})
            for (int32_t connKind : {1, 2})
                for (int32_t mcn : {0, 1})
                    for (int32_t kind : {0, 1, 4, 6})
                        for (int32_t dbl : {0, 1, 2})
                            for (const char* fam : {"KR64e", "KR41e"})
                                for (const KeyCase& k : kKeys)
                                    for (bool data : {false, true})
                                        for (bool clip : {false, true}) {
        CommandMenuInputs in;
        in.pcSelection = s;
        in.ncConnected = conn == kNc;
        in.ftpConnected = conn == kFtp;
        in.connKind = connKind;
        in.connMcnNo = mcn;
        in.sourceKind = kind;
        in.upperDblClick = dbl;
        in.cncFamily = fam;
        in.ncLocationKey = k.key;
        in.ncKeyFromItem = k.fromItem;
        in.ncDataMode = data;
        in.pcClipboard = clip;
        const MenuPass pass = PcContextMenuPass(in);

        const bool c = conn != kNone;
        const bool regular = kind == 1 || kind == 2 || kind == 5 || kind == 6;
        const bool kr = std::string(fam) == "KR64e";
        const bool memCase = connKind != 2 && mcn != 0 && kind != 4;
        // With s 3, connKind 1, machine 1, kind 1, a connection and the key 1/CNC_MEM/USER/, KR64e
        // allows the download and KR41e does not, because it rules out selection 3. Data mode
        // takes selection 3 from KR64e as well. With connKind 2 any selection will do once
        // connected.
        const bool download = s != 0 && c &&
                              (connKind == 2 || (memCase && !(data && s == 3) && (kr ? !k.ds : s != 3)));
        expectItems(pass,
                    {{0, download}, {4, s == 1 || s == 2}, {5, s == 1 || s == 2}, {6, clip && regular},
                     {8, s != 0}, {9, s != 0}, {11, s == 1 && dbl == 1}, {12, s == 1 && dbl == 2},
                     {14, s == 0 && regular}},
                    describe(in, k));
        const bool setsFolders = connKind == 2 || (memCase && kr);
        ASSERT_EQ(pass.folderTransfer.has_value(), setsFolders) << describe(in, k);
        // This pass either leaves folderTransfer unset or sets it to true; a stored false would
        // fail.
        if (setsFolders) ASSERT_TRUE(*pass.folderTransfer);
        ++checked;
    }
    // Guards against loops that run over nothing; the lists above make 18432 combinations.
    EXPECT_GT(checked, 0);
}

// Replaces the text resource for the passes. The # in a text is the place of an inserted word: 577
// with 578 becomes "Create Folder(&F)...". An unlisted number gives "?", which makes a wrong
// lookup show up in a caption check.
std::string englishText(int32_t n) {
    static const std::map<int32_t, std::string> texts{{87, "Start Communication(&S)"},
                                                      {88, "End Communication(&X)"},
                                                      {103, "Start Communication with #(&S)"},
                                                      {108, "Program Memory"},
                                                      {109, "FTP"},
                                                      {577, "Create #(&F)..."},
                                                      {578, "Folder"}};
    auto it = texts.find(n);
    return it == texts.end() ? "?" : it->second;
}

TEST(CommandMenusTest, NcContextMenuAgreesWithItsRules) {
    for (int16_t v : {0, 1, 2, 3})
        for (bool m : {false, true})
            for (int32_t connKind : {1, 2})
                for (int32_t mcn : {0, 1})
                    for (const char* fam : {"KR64e", "KR41e"})
                        for (const KeyCase& k : kKeys)
                            for (bool data : {false, true})
                                for (int16_t deletable : {1, -1}) {
        CommandMenuInputs in;
        in.ncSelection = v;
        in.mcdTextArea = m;
        in.connKind = connKind;
        in.connMcnNo = mcn;
        in.cncFamily = fam;
        in.ncLocationKey = k.key;
        in.ncKeyFromItem = k.fromItem;
        in.ncDataMode = data;
        // Counts the callback's calls, because the pass must ask exactly once in data mode on a
        // machine and not at all otherwise.
        int asked = 0;
        in.deletableData = [&] {
            ++asked;
            return deletable;
        };
        const MenuPass pass = NcContextMenuPass(in, englishText);

        const bool e = connKind != 2 && mcn != 0;
        const bool kr = std::string(fam) == "KR64e";
        const bool a = k.ds || k.cm;
        // Off a machine, folders are not restricted here. On one they need KR64e, no data mode and
        // a place below the drive folder: 1/CNC_MEM/USER/ passes, while 1/CNC_MEM as an item and
        // 1/DATA_SV/JOBS/ do not.
        const bool folders = !e || (kr && !a && !data);
        // Item 8 in data mode on a machine follows the callback alone: 1 turns it on even with v
        // at 0, and -1 turns it off even with a selection.
        expectItems(pass,
                    {{2, v != 0},
                     {8, e && data ? deletable == 1 : v != 0 && !(e && kr && a)},
                     {9, v != 0 && !m && folders},
                     {14, v == 0 && !m && folders}},
                    describe(in, k));
        ASSERT_EQ(asked, e && data ? 1 : 0) << describe(in, k);
        ASSERT_EQ(pass.folderTransfer.value_or(false), connKind == 2 || (e && kr)) << describe(in, k);
        ASSERT_EQ(pass.createFolderCaption, "Create Folder(&F)...");
    }
}

TEST(CommandMenusTest, CommunicationMenuAgreesWithItsRules) {
    for (int16_t w : {0, 1, 3})
        for (int16_t v : {0, 1, 2, 3})
            for (bool m : {false, true})
                for (Conn conn : {kNone, kNc, kFtp})
                    for (int32_t connKind : {1, 2})
                        for (int32_t mcn : {0, 1})
                            for (const char* fam : {"KR64e", "KR41e"})
                                for (const KeyCase& k : kKeys)
                                    for (bool data : {false, true})
                                        for (bool editor : {false, true})
                                            for (bool clip : {false, true})
                                                for (const char* pcTag : {"/nc/", "MYCOMPUTER"}) {
        CommandMenuInputs in;
        in.pcSelection = w;
        in.ncSelection = v;
        in.mcdTextArea = m;
        in.ncConnected = conn == kNc;
        in.ftpConnected = conn == kFtp;
        in.connKind = connKind;
        in.connMcnNo = mcn;
        in.cncFamily = fam;
        in.ncLocationKey = k.key;
        in.ncKeyFromItem = k.fromItem;
        in.ncListTag = k.listTag;
        in.ncDataMode = data;
        in.specifyEditor = editor;
        in.ncClipboard = clip;
        in.pcListTag = pcTag;
        in.sourceNo = 3001;  // not a machine: Change Path and Change Connect stay out of this
        // Tying the answer to w lets both answers occur without another loop, which would double
        // the combinations.
        in.deletableData = [&] { return static_cast<int16_t>(w == 1 ? 1 : -1); };
        const MenuPass pass = CommMenuPass(in, englishText);

        const bool c = conn != kNone;
        // Without a connection both selections count as 0. The callback still goes by the raw w,
        // so in data mode on a machine item 8 can be on with nothing connected.
        const int16_t W = c ? w : 0, V = c ? v : 0;
        const bool ftp = connKind == 2;
        const bool m1 = !ftp && mcn != 0;
        const bool kr = std::string(fam) == "KR64e";
        const bool ds = m1 && kr && k.ds;
        const bool cm = m1 && kr && !k.ds && k.cm;
        // At the top list 1/ of a KR64e there is no folder to receive a download. With connKind 1,
        // W 1 and the key 1/CNC_MEM, item 0 is therefore off for V 0 or 1, yet on for V 2 or 3
        // when connected.
        const bool top = (V == 0 || V == 1) && connKind == 1 && kr && std::string(k.listTag) == "1/";
        const bool fixedPc = std::string(pcTag) == "MYCOMPUTER";
        // In the card's text area any selection can be viewed, elsewhere only selection 1: V 2
        // passes with m set and fails without it.
        const bool viewable = c && (m ? V != 0 : V == 1);
        const int16_t deletable = w == 1 ? 1 : -1;
        expectItems(pass,
                    {{0, c && W != 0 && !(m1 && kr && k.ds) && !(m1 && W == 3 && (!kr || data)) && !top},
                     {1, false},
                     {2, c && V != 0 && !((W == 0 || W == 1) && fixedPc)},
                     {4, c && V != 0 && !(V == 3 && (ftp || (m1 && kr))) && !(m1 && (!kr || ds || cm))},
                     {6, c && clip && !(m1 && (!kr || ds))},
                     {8, m1 && data ? deletable == 1 : c && V != 0 && !(m1 && kr && (ds || cm))},
                     {9, c && V != 0 && !m && !(m1 && (!kr || ds || cm || data))},
                     {11, viewable},
                     {12, editor && viewable && !(m1 && kr && k.ds)},
                     {14, c && V == 0 && !m && !(m1 && (!kr || ds || cm || data))},
                     {22, viewable && !ftp && !(m1 && kr && V == 3)},
                     {24, c},
                     {26, false},
                     {28, false},
                     {30, true}},
                    describe(in, k));
        ASSERT_EQ(pass.enabled.at(5), pass.enabled.at(4));
        // An unset value counts as true here, so the pass must store false explicitly where
        // folders are not allowed. The CNC context menu's check reads unset as false instead.
        ASSERT_EQ(pass.folderTransfer.value_or(true), ftp || (m1 && kr)) << describe(in, k);
        ASSERT_EQ(pass.startEndCaption, c ? "End Communication(&X)" : "Start Communication(&S)");
    }
}

TEST(CommandMenusTest, ChangePathEntriesFollowTheMachinesPaths) {
    struct Case {
        std::optional<int32_t> paths;
        bool multiPath;
        const char* family;
        int32_t connKind;
        // The number of path entries, or nothing where the pass offers none. 12 paths are capped
        // at 10 and an unreadable count gives 2; a single path still gives one entry, but its item
        // 26 stays off.
        std::optional<int32_t> entries;
        bool on;
    } cases[] = {
        {2, true, "KR41e", 1, 2, true},
        {1, true, "KR41e", 1, 1, false},
        {12, true, "KR41e", 1, 10, true},
        {std::nullopt, true, "KR41e", 1, 2, true},  // unreadable
        {4, false, "KR41e", 1, std::nullopt, false},
        {4, true, "KR64e", 1, std::nullopt, false},
        {4, true, "KR41e", 2, std::nullopt, false},
    };
    for (const Case& c : cases) {
        CommandMenuInputs in;
        // The source is the connected machine itself, unlike 3001 in the test above, which brings
        // items 26 and 28 into play.
        in.sourceNo = 1;
        in.connMcnNo = 1;
        in.multiPathEnable = c.multiPath;
        in.cncFamily = c.family;
        in.connKind = c.connKind;
        in.connButtonsEnabled = true;
        in.machinePaths = [&] { return c.paths; };
        const MenuPass pass = CommMenuPass(in, englishText);
        EXPECT_EQ(pass.pathEntries, c.entries) << c.paths.value_or(-1) << " " << c.family << " " << c.connKind;
        EXPECT_EQ(pass.enabled.at(26), c.on);
        EXPECT_TRUE(pass.enabled.at(28));
    }
}

}  // namespace
}  // namespace qel::window
