// CNC family, data file names, result files, the common error box, the CNC type check and
// the memory-card routines.
#include "foundation/cncdatacol.h"
#include "foundation/cnctypecol.h"
#include "foundation/loglib.h"
#include "foundation/ncprog.h"
#include "foundation/rterror.h"

#include "ncfakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace qel::foundation {
namespace {

using test::ProgramTest;

// Pins which family a type key falls in. A longer key has to win over a shorter one that begins
// the same way: "KR8eV" is its own family, "KR8eW" belongs to "KR64e", "KR8eX" and plain "KR8e" to
// "KR41e", and "KR8x" falls back to "KR8". Likewise "KR27e" and "KR27" stay apart. Case counts, so
// "kr64e" gives "OTHER", as do the empty key and a bare "QXe", although "QXeV" and "QXeY" give
// "QXe".
TEST(CncFamilyTest, KeysMapToTheirFamilies) {
    struct Case {
        const char* key;
        const char* family;
    } cases[] = {
        {"KR41e", "KR41e"}, {"KR43eM", "KR41e"}, {"KR52e", "KR41e"},   {"KR57e-T", "KR41e"},
        {"KR64e", "KR64e"}, {"KR65eA", "KR64e"}, {"KR66e", "KR64e"},   {"KR69e", "KR64e"},
        {"ZENTO-1", "KR64e"}, {"KR8eW", "KR64e"}, {"KR8eV", "KR8eV"}, {"KR27e", "KR27e"},
        {"Pavor Motion e", "QXe"}, {"KR27", "KR27"}, {"KR8e", "KR41e"}, {"KR8eX", "KR41e"},
        {"QXeV", "QXe"},    {"QXeY", "QXe"},     {"QXe", "OTHER"},     {"KR8", "KR8"},
        {"KR8x", "KR8"},    {"", "OTHER"},       {"kr64e", "OTHER"},   {"KR6", "OTHER"},
    };
    // The key is streamed into the message so that a failing row can be told from the others.
    for (const Case& c : cases) EXPECT_EQ(modNcProg_GetCncFamily(c.key), c.family) << c.key;
}

// The CNC type keys the suite's own data makes up stand for types of no family: every key of a
// CNC type row or of a machine in the demonstration set-up, the simulated CNC's set-ups and the
// test and benchmark data is a key of a type the families name, or falls in no family. Read
// from the sources, so that a key added later is held to it too.
TEST(CncFamilyTest, MadeUpTypeKeysFallInNoFamily) {
    // Keys the data may use although they do belong to a family. The exemption is by whole key:
    // "KR64e" passes, but a made-up "KR64e" with a suffix would still be checked and has to come
    // out as "OTHER".
    const std::set<std::string> familyTypes = {"KR64e", "KR8eV", "KR8eW", "KR69e", "ZENTO",
                                               "KR41e", "KR27e", "KR27",  "KR8"};
    // One way a type key can be written in the sources. The scan below tries the patterns on a
    // line and takes the first capture group as the key, so a new pattern must keep the key in
    // group 1.
    struct Form {
        const char* what;
        std::regex key;  // its first group
        // Set for the pattern of three quoted strings in braces. That shape is too common in
        // ordinary tables to be read as a type row outside the demonstration folder.
        bool demoOnly;
    };
    // The raw strings use the delimiter "re" because the patterns themselves contain a parenthesis
    // followed by a quote, which would end a plain raw string. The first pattern reads a row such
    // as 001=Name@KX52e@ and captures KX52e; its character classes shut out quotes and
    // backslashes, so a match cannot run over the end of a string literal.
    const Form forms[] = {
        {"a type row of a configuration file", std::regex(R"re(\d{3}=[^@"\\\n]*@([^@"\\\n]*)@)re"),
         false},
        {"a machine's type in a configuration file", std::regex(R"re(CncType=([^\\"\s]+))re"), false},
        {"a type row given to the table", std::regex(R"re(pSetRegDispTable\("([^"]*)")re"), false},
        {"a type row written", std::regex(R"re(SetCncTypeInfo\(\w+, *"[^"]*", *"([^"]*)")re"), false},
        {"a machine's type written", std::regex(R"re(CncType, *(?:sizeof[^,]*, *)?"([^"]*)")re"), false},
        {"a type row of the demonstration", std::regex(R"re(\{"[^"]*", *"([^"]*)", *"[^"]*"\})re"),
         true},
    };
    namespace fs = std::filesystem;
    // The scan reads the source tree at run time, so the tree has to be present at this path. A
    // folder missing from the list below makes the directory iterator throw, which fails the test
    // instead of passing it with nothing read.
    const fs::path source = QEL_SOURCE_DIR;
    std::map<std::string, std::string> seen;  // key: where first
    for (const char* folder :
         {"main/foundation/demo", "scripts/demo", "cncsim/presets", "tests", "bench"}) {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(source / folder)) {
            const std::string ext = e.path().extension().string();
            // Only regular files with these extensions are read. Data kept in a file of another
            // type escapes the check until its extension is added here.
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c" && ext != ".ini" &&
                                         ext != ".py" && ext != ".sh" && ext != ".txt"))
                continue;
            // Compared with the folder name as listed above, so renaming the demonstration folder
            // there without changing it here would switch its extra pattern off.
            const bool demo = std::string(folder) == "main/foundation/demo";
            std::ifstream in(e.path());
            std::string line;
            // Counts from 1 so that the reported place is the line number an editor shows.
            for (int n = 1; std::getline(in, line); ++n) {
                // A cheap filter ahead of the regular expressions, which would be slow over whole
                // source trees. It must let through any line a pattern could match: "CncType" also
                // covers SetCncTypeInfo, "@" covers configuration rows, and the brace with a quote
                // covers demonstration rows. A new pattern without one of these marks needs its
                // own mark here, or it will find nothing.
                if (line.find("CncType") == std::string::npos && line.find('@') == std::string::npos &&
                    line.find("pSetRegDispTable") == std::string::npos &&
                    !(demo && line.find("{\"") != std::string::npos))
                    continue;
                for (const Form& f : forms) {
                    if (f.demoOnly && !demo) continue;
                    // A line can hold several keys, so the iterator walks through all the matches;
                    // the default-constructed iterator is the end mark.
                    for (std::sregex_iterator m(line.begin(), line.end(), f.key), end; m != end; ++m) {
                        const std::string key = (*m)[1];
                        const std::string where = fs::relative(e.path(), source).string() + ":" +
                                                  std::to_string(n) + " (" + f.what + ")";
                        // emplace leaves an existing entry alone, so the place kept is the first
                        // one where the key was met.
                        seen.emplace(key, where);
                        // Checked at each place a key is found, not once per key, so a wrong key
                        // is reported with all its places.
                        if (!familyTypes.count(key)) {
                            EXPECT_EQ(modNcProg_GetCncFamily(key), "OTHER") << where;
                        }
                    }
                }
            }
        }
    }
    // The reading finds the keys of each form.
    for (const char* key : {"KX52e", "KR46e", "KX8eBC", "KX64e-T", "QXe", "KR8eV"})
        EXPECT_TRUE(seen.count(key)) << key;
}

// Covers the kind of a card area and the translation between area names and the card drive. Kind 1
// is given for "//CF_TEXT/" itself but not for a folder below it, kind 2 for "//CF_BIN/" with a
// subfolder and for "//PC_MEM/", and 0 for the rest, including the lower-case spelling and the
// empty path.
TEST(McdNamesTest, AreasAndPaths) {
    SessionState st;
    struct Area {
        const char* path;
        int16_t kind;
    } areas[] = {
        {"//CF_TEXT/", 1}, {"//CF_TEXT/SUB/", 0}, {"//CF_BIN/SUB/", 2}, {"//PC_MEM/", 2},
        {"//cf_bin/", 0},  {"//CNC_MEM/USER/", 0}, {"", 0},
    };
    // One session state serves all rows, so a path that is no card area has to set the kind back
    // to 0: "//cf_bin/" comes right after a row that left 2.
    for (const Area& a : areas) {
        modNcProg_SetMcdAreaKind(st, a.path);
        EXPECT_EQ(st.gMcdAreaKind, a.kind) << a.path;
        // For kind 0 both questions must be answered with no.
        EXPECT_EQ(modNcProg_IsMcdTextArea(st), a.kind == 1);
        EXPECT_EQ(modNcProg_IsMcdBinArea(st), a.kind == 2);
    }

    EXPECT_EQ(modNcProg_AreaToMemCardDrive("CF_BIN"), "MEMCARD");
    EXPECT_EQ(modNcProg_AreaToMemCardDrive("PC_MEM"), "MEMCARD");
    EXPECT_EQ(modNcProg_AreaToMemCardDrive("CNC_MEM"), "CNC_MEM");
    // Only the leading area name is exchanged; the folder further down that is also called CF_BIN
    // has to survive.
    EXPECT_EQ(modNcProg_AreaToMemCardPath("//CF_BIN/A/CF_BIN/"), "//MEMCARD/A/CF_BIN/");
    EXPECT_EQ(modNcProg_AreaToMemCardPath("//PC_MEM/A.NC"), "//MEMCARD/A.NC");
    EXPECT_EQ(modNcProg_AreaToMemCardPath("//CNC_MEM/A.NC"), "//CNC_MEM/A.NC");

    // Both CF_BIN and PC_MEM turn into MEMCARD, so the way back is ambiguous from the path alone.
    // The mode in the session state decides which name the user sees again.
    modNcProg_SetPcMemMode(st, true);
    EXPECT_TRUE(modNcProg_GetPcMemMode(st));
    EXPECT_EQ(modNcProg_MemCardToAreaPath(st, "//MEMCARD/A.NC"), "//PC_MEM/A.NC");
    modNcProg_SetPcMemMode(st, false);
    EXPECT_EQ(modNcProg_MemCardToAreaPath(st, "//MEMCARD/A.NC"), "//CF_BIN/A.NC");
    // A path that does not start at the card drive passes through unchanged.
    EXPECT_EQ(modNcProg_MemCardToAreaPath(st, "//CNC_MEM/A.NC"), "//CNC_MEM/A.NC");

    // The drive is looked up by the whole type key: one extra character, as in "KR8eVx", gives an
    // empty name.
    EXPECT_EQ(modNcProg_GetCncMemDrive("KR8eV"), "CNC_MEM");
    EXPECT_EQ(modNcProg_GetCncMemDrive("KR8eVx"), "");
    // The path number becomes part of the folder, so 2 gives PATH2. For "KR64e" the answer is
    // empty, which callers must be ready for.
    EXPECT_EQ(modNcProg_GetDefaultNcFolder("KR8eV", 2), "//CNC_MEM/USER/PATH2/");
    EXPECT_EQ(modNcProg_GetDefaultNcFolder("KR64e", 1), "");

    modNcProg_SetNcReloadFlag(st, true);
    EXPECT_TRUE(modNcProg_GetNcReloadFlag(st));
}

// The index counts from 0 in the order the files were added. Names are compared whole and with
// case, so neither "prog.nc" nor the mere beginning "PROG" finds "PROG.NC".
TEST(McdNamesTest, CardFileIndexIsExactAndMinusOneWhenAbsent) {
    test::FakeComm comm;
    comm.addCardFile("O0001");
    comm.addCardFile("PROG.NC");
    comm.addCardFile("ABCDEFGHIJKLMNOPQRST");  // fills the field, no NUL
    EXPECT_EQ(modNcProg_FindMcdFileIndex(comm, "O0001"), 0);
    EXPECT_EQ(modNcProg_FindMcdFileIndex(comm, "PROG.NC"), 1);
    // The name takes all 20 characters, so the comparison must stop at the width of the field and
    // not look for a terminating NUL.
    EXPECT_EQ(modNcProg_FindMcdFileIndex(comm, "ABCDEFGHIJKLMNOPQRST"), 2);
    EXPECT_EQ(modNcProg_FindMcdFileIndex(comm, "prog.nc"), -1);
    EXPECT_EQ(modNcProg_FindMcdFileIndex(comm, "PROG"), -1);
    EXPECT_EQ(modNcProg_FindMcdFileIndex(comm, "MISSING"), -1);
}

// Adds nothing to the base; it gives these tests a suite name of their own while the context,
// state and fakes come from ProgramTest.
class NcProgTest : public ProgramTest {};

TEST_F(NcProgTest, FtpTransferTypeFollowsTheOption) {
    state.gFtpTransferType = true;
    modNcProg_SetFtpTransferType(*env);
    state.gFtpTransferType = false;
    modNcProg_SetFtpTransferType(*env);
    // The fake server records the types in the order they were set: 2 for the option on, then 1
    // for off.
    EXPECT_EQ(ftp.types, (std::vector<int32_t>{2, 1}));
}

// Turns pairs of data type and path into file names. Path 0 comes back as path 1 and adds no
// suffix, while path 2 turns the extension into "P-2".
TEST_F(NcProgTest, DataFileNamesFromTheCatalogue) {
    ctx->gCncDataCol = std::make_unique<clsCncDataCol>(prompt, Resource2_TextFn(*ctx));
    ctx->gCncDataCol->pInitialize(1, nullptr);
    ctx->gCncDataCol->Set_CncDataCol(2, "KR64e");

    // The stale entry has to be gone afterwards, since the routine fills the list anew and does
    // not append.
    std::vector<DataFileName> names{{"stale", 1, 1}};
    // Type 99 is not in the catalogue: it is reported in a box and left out, and the return value
    // counts the two names that were made, not the three requests.
    EXPECT_EQ(modNcProg_Convert_DataFileNameA(*ctx, {{12, 0}, {99, 1}, {1, 2}}, names), 2);
    EXPECT_EQ(names, (std::vector<DataFileName>{{"TOOL_MNG.TXT", 12, 1}, {"TOOLOFST.P-2", 1, 2}}));
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(lastBox().text, "Non-display :Type=99, Path=1");
    EXPECT_EQ(lastBox().flags, kPromptOk);

    // Nothing to convert is no failure.
    prompt.clear();
    // The list still holds the two names from the first call, so an empty request must clear it as
    // well.
    EXPECT_EQ(modNcProg_Convert_DataFileNameB(*ctx, {}, names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(prompt.requests().empty());

    // Without a catalogue: the error box of the routine and -1.
    ctx->gCncDataCol.reset();
    EXPECT_EQ(modNcProg_Convert_DataFileNameB(*ctx, {{1, 1}}, names), -1);
    ASSERT_EQ(prompt.requests().size(), 1u);
    // rfind with position 0 asks whether the text starts with this heading. The description after
    // it is left open.
    EXPECT_EQ(lastBox().text.rfind("modNcProg: Convert_DataFileNameB\r\n", 0), 0u);
    EXPECT_EQ(lastBox().flags, kPromptCritical);
}

// Writes records as path;number;number;text and reads them back. The third one has a semicolon in
// both its path and its text, so splitting at the first separators would be wrong: the reader must
// give "/USER/A;B.NC", "1", "2" and "No space;left".
TEST_F(NcProgTest, ResultFileRoundTrip) {
    const std::string path = work() + "/result.txt";
    qel::test::makeDirs(work());
    {
        // Binary mode keeps the CR LF that the routine writes from being altered. The block closes
        // the stream, so the data is on disk before the file is read.
        std::ofstream out(path, std::ios::binary);
        ASSERT_TRUE(modNcProg_WriteDownUpResultFile(*ctx, out, "/USER/NEW/", 0, 0, ""));
        ASSERT_TRUE(modNcProg_WriteDownUpResultFile(*ctx, out, "/USER/OLD/", 2, 0, ""));
        ASSERT_TRUE(modNcProg_WriteDownUpResultFile(*ctx, out, "/USER/A;B.NC", 1, 2, "No space;left"));
        // A line end inside the text would break the record in two, so it is written as two
        // spaces.
        ASSERT_TRUE(modNcProg_WriteDownUpResultFile(*ctx, out, "/USER/C.NC", 0, 1, "line one\r\nline two"));
    }
    EXPECT_EQ(qel::test::readFile(path),
              "/USER/NEW/;0;0;\r\n/USER/OLD/;2;0;\r\n/USER/A;B.NC;1;2;No space;left\r\n"
              "/USER/C.NC;0;1;line one  line two\r\n");

    // Starts as false, so the true expected below has to come from the first record, a folder with
    // both numbers 0.
    bool created = false;
    std::vector<DownUpResultLine> lines;
    ASSERT_TRUE(modNcProg_ReadDownUpResultFile(*ctx, path, created, lines));
    EXPECT_TRUE(created);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].sLine, "/USER/NEW/;0;0;");
    // A path ending in "/" marks the record as a folder.
    EXPECT_TRUE(lines[0].bFolder);
    EXPECT_EQ(lines[2].sField1, "/USER/A;B.NC");
    EXPECT_EQ(lines[2].sField2, "1");
    EXPECT_EQ(lines[2].sField3, "2");
    EXPECT_FALSE(lines[2].bFolder);
    EXPECT_EQ(lines[2].sRest, "No space;left");
    EXPECT_EQ(lines[3].sRest, "line one  line two");
    EXPECT_TRUE(prompt.requests().empty());
}

// The flag for a newly created folder needs three things in one record: a path that counts as a
// folder, 0 in the second field and 0 in the third. The rows break one condition at a time. One
// such record is enough, as the row with a folder and a file shows, and an empty file reads well
// but sets nothing.
TEST_F(NcProgTest, ResultFileFolderFlag) {
    struct Case {
        const char* contents;
        bool created;
        std::size_t lines;
    } cases[] = {
        {"/USER/NEW/;0;0;\r\n", true, 1},
        {"/USER/NEW/;2;0;\r\n", false, 1},        // the folder existed
        {"/USER/A.NC;0;0;\r\n", false, 1},        // a file
        {"/USER/NEW/;0;1;Failed\r\n", false, 1},  // not without error
        {";0;0;\n", true, 1},                     // empty path: a folder; LF alone ends a line
        {"/A/;0;0;\n/B.NC;1;0;", true, 2},        // last line without an end
        {"", false, 0},
    };
    qel::test::makeDirs(work());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        qel::test::writeFile(work() + "/r.txt", c.contents);
        // Starts as the opposite of what is expected, so a reader that leaves the flag untouched
        // fails in every row.
        bool created = !c.created;
        std::vector<DownUpResultLine> lines;
        ASSERT_TRUE(modNcProg_ReadDownUpResultFile(*ctx, work() + "/r.txt", created, lines));
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(lines.size(), c.lines);
    }
}

// A file that cannot be opened clears the flag but leaves the caller's list as it was. Callers
// therefore have to look at the return value and not at the list.
TEST_F(NcProgTest, MissingResultFileShowsABox) {
    bool created = true;
    std::vector<DownUpResultLine> lines(1);
    EXPECT_FALSE(modNcProg_ReadDownUpResultFile(*ctx, work() + "/none.txt", created, lines));
    EXPECT_FALSE(created);
    EXPECT_EQ(lines.size(), 1u);  // kept
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(lastBox().text, "Failed to ReadDownUpResultFile = 53, File not found");

    // A stream already marked bad makes the write fail without needing a full disk or a locked
    // file.
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_FALSE(modNcProg_WriteDownUpResultFile(*ctx, bad, "/A", 0, 0, ""));
    EXPECT_EQ(lastBox().text, "Error WriteDownUpResultFile");
}

// The box puts the location first, then the optional detail, then the description with the error
// number in brackets. The log is opened once and stays open throughout, so the flag alone decides
// whether a message is logged.
TEST_F(NcProgTest, ErrorBoxShowsLocationDescriptionAndNumberAndLogsOnlyWhileOpen) {
    const std::string logPath = work() + "/QelMain.txt";
    qel::test::makeDirs(work());
    ctx->gLogMain = std::make_unique<LogLib>();
    ASSERT_EQ(ctx->gLogMain->OpenLog(logPath), 0);

    RtError err = makeRtError(kErrSubscript);
    // The log file is open but the flag says otherwise: the box must appear and the file must stay
    // without the message.
    ctx->gLogMainOpened = false;
    modNcProg_ShowErrorMessage(*ctx, "modNcProg", "Check_CncType", "", &err);
    ASSERT_EQ(prompt.requests().size(), 1u);
    // An empty detail leaves no blank line between the location and the description.
    EXPECT_EQ(lastBox().text, "modNcProg: Check_CncType\r\nSubscript out of range[9]");
    EXPECT_EQ(lastBox().flags, kPromptCritical);
    EXPECT_EQ(qel::test::readFile(logPath).find("Subscript"), std::string::npos);

    ctx->gLogMainOpened = true;
    ctx->gPendingErrMsg = "Store failed";
    modNcProg_ShowErrorMessage(*ctx, "frmQelMain", "Load", "(1, 2)", &err);
    // One box from the first call and two from this one: the error itself, then the pending text
    // under the same heading and detail.
    ASSERT_EQ(prompt.requests().size(), 3u);
    EXPECT_EQ(prompt.requests()[1].text, "frmQelMain: Load\r\n(1, 2)\r\nSubscript out of range[9]");
    EXPECT_EQ(prompt.requests()[2].text, "frmQelMain: Load\r\n(1, 2)\r\nStore failed");
    // The pending text is used up by showing it; otherwise it would turn up again with the next
    // error.
    EXPECT_TRUE(ctx->gPendingErrMsg.empty());
    ctx->gLogMain->CloseLog();
    auto lines = test::logTexts(logPath);
    // Guards the index size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("Subscript out of range[9]"), std::string::npos);
    EXPECT_NE(lines.back().find("Store failed"), std::string::npos);

    // Neither an error nor a pending text: no box.
    modNcProg_ShowErrorMessage(*ctx, "m", "r", "", nullptr);
    EXPECT_EQ(prompt.requests().size(), 3u);
}

// Gives the type check a table of two types: one that the machine is set to and one to differ from
// it. Any other type the fake CNC reports is therefore unknown.
class CheckCncTypeTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ctx->gCncTypeCol = std::make_unique<CncTypeCol>(prompt);
        // A display name is the user's text: it may hold the mark its box is filled at.
        ctx->gCncTypeCol->pSetRegDispTable("KR8eV", "Series 8e-V #2", "8eV");
        ctx->gCncTypeCol->pSetRegDispTable("KR41e", "Series 41e-B", "41eB");
    }
};

// Compares the type set for a machine with the one the CNC reports. Agreement is silent, a known
// but different type shows both display names, and a type outside the table shows its code.
TEST_F(CheckCncTypeTest, Outcomes) {
    struct Case {
        const char* name;
        const char* key;
        const char* type;
        int16_t addinfo;
        // False makes the system information read fail. The check then returns false without a box
        // of its own.
        bool sysOk;
        bool result;
        std::string box;  // empty: none
    };
    const std::string t681 = text(681), t683 = text(683);
    // The message has two "#" marks, filled with the set type and the CNC's type. The first name
    // here itself contains "#2", so filling the second mark by searching from the start again
    // would hit that one and give "Series 8e-V Series 41e-B2", with the real mark left standing.
    const std::string marks = "Setting type:#    CNC type:#";
    // Has to stop the test here, because the subtraction in the next step would wrap around if the
    // text were shorter than the marks.
    ASSERT_TRUE(t681.ends_with(marks)) << t681;
    const std::string mismatch = t681.substr(0, t681.size() - marks.size()) +
                                 "Setting type:Series 8e-V #2    CNC type:Series 41e-B";
    // The code looked up is made of the type and the additional information: "8" with 1024 matches
    // the row "8eV", "41" with 512 matches "41eB", and "27" with 512 gives "27eB", which no row
    // holds. A blank type shows as "-".
    Case cases[] = {
        {"same", "KR8eV", "8", 1024, true, true, ""},
        {"other", "KR8eV", "41", 512, true, false, mismatch},
        {"unknown", "KR8eV", "27", 512, true, false, t683 + "(27eB)"},
        {"no code", "KR8eV", "  ", 0, true, false, t683 + "(-)"},
        {"no key", "", "8", 1024, true, false, "The CNC type is not set."},
        {"sysinfo failed", "KR8eV", "8", 1024, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.clear();
        comm.calls.clear();
        comm.setType(c.type, c.addinfo);
        comm.sysInfoOk = c.sysOk;
        EXPECT_EQ(modNcProg_Check_CncType(*env, 7, c.key), c.result);
        if (c.box.empty()) {
            EXPECT_TRUE(prompt.requests().empty());
        } else {
            ASSERT_EQ(prompt.requests().size(), 1u);
            EXPECT_EQ(lastBox().text, c.box);
            EXPECT_EQ(lastBox().flags, kPromptOk);
        }
        // With a key set, the CNC is asked exactly once, for the machine number passed in. For the
        // empty key the calls are left open.
        if (*c.key) {
            EXPECT_EQ(comm.calls, std::vector<std::string>{"SysInfo(7,1)"});
        }
    }
}

// Without the type table the check runs into a run-time error. It must not reach the caller: the
// user gets the common error box with number 91, and the answer is false.
TEST_F(CheckCncTypeTest, ErrorDuringTheCheckGoesToTheErrorBox) {
    ctx->gCncTypeCol.reset();
    comm.setType("8", 1024);
    EXPECT_FALSE(modNcProg_Check_CncType(*env, 7, "KR8eV"));
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(lastBox().text.rfind("modNcProg: Check_CncType\r\n", 0), 0u);
    EXPECT_NE(lastBox().text.find("[91]"), std::string::npos);
}

// Checks that the card can be used before a card area is worked on. The result is 0 when work can
// go on, 1 when the card is missing, and -1 when the drives could not be read.
TEST_F(NcProgTest, MemoryCardCheck) {
    using Drives = std::vector<std::pair<int32_t, std::vector<std::string>>>;
    struct Case {
        const char* name;
        int16_t area;
        bool pcMem;
        // The answers to successive drive reads, as a count with the names, or -1 for a failed
        // read. In "gone after the box" the first read lacks MEMCARD, so box 711 is shown; the
        // drives are then read again, that read fails, and the result is -1 and not 1.
        Drives drives;
        int16_t inserted;
        int16_t result;
        int32_t text;  // 0: no box
    } cases[] = {
        {"not on the card", 0, false, {}, 1, 0, 0},
        {"card present", 2, false, {{2, {"CNC_MEM", "MEMCARD"}}}, 1, 0, 0},
        {"card missing", 2, false, {{1, {"CNC_MEM"}}}, 1, 1, 711},
        {"card missing, PC_MEM", 2, true, {{1, {"CNC_MEM"}}}, 1, 1, 721},
        // The failed read told its own reason; the card is not called missing for it.
        {"drives unreadable", 2, false, {{-1, {}}}, 1, -1, 0},
        {"gone after the box", 2, false, {{1, {"CNC_MEM"}}, {-1, {}}}, 1, -1, 711},
        {"text area, inserted", 1, false, {}, 1, 0, 0},
        {"text area, none", 1, false, {{1, {"CNC_MEM"}}}, 0, 1, 712},
    };
    state.gConnMcnNo = 3;
    state.gPathNo = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.clear();
        // A fresh fake drops the recorded calls and any drive answers the previous row did not use
        // up.
        comm = test::FakeComm{};
        comm.drives(c.drives);
        comm.cardInserted = c.inserted;
        state.gMcdAreaKind = c.area;
        state.gMcdPcMemMode = c.pcMem;
        // Set before each call because the routine has to clear it on all outcomes, even when no
        // card area is open or the read fails.
        state.gNcReloadFlag = true;
        EXPECT_EQ(modNcProg_CheckMemCard(*env), c.result);
        EXPECT_FALSE(state.gNcReloadFlag);
        if (c.text == 0) {
            EXPECT_TRUE(prompt.requests().empty());
        } else {
            ASSERT_EQ(prompt.requests().size(), 1u);
            EXPECT_EQ(lastBox().text, text(c.text));
        }
        // The text area asks the CNC whether a card is inserted, with the connected machine and
        // path, before anything else.
        if (c.area == 1) {
            EXPECT_EQ(comm.calls.front(), "McdInsertInfo(3,2)");
        }
    }
}

// The option counts only if the option bit is on and bit 2 of the parameter byte is set. 0x04 has
// just that bit and 0xFB has all the others, so testing the byte for non-zero would fail the
// second row.
TEST_F(NcProgTest, ExtendedMemoryOptionNeedsBothBits) {
    struct Case {
        bool optionOk, option, paramOk;
        uint8_t byte;
        bool result;
        // With the option off or unreadable, the parameter is not read at all, hence one call and
        // not two. A failed read counts as no, even though the fake's value says yes.
        std::size_t calls;
    } cases[] = {
        {true, true, true, 0x04, true, 2},  {true, true, true, 0xFB, false, 2},
        {true, false, true, 0x04, false, 1}, {false, true, true, 0x04, false, 1},
        {true, true, false, 0x04, false, 2},
    };
    state.gCommMcnNo = 5;
    for (const Case& c : cases) {
        comm = test::FakeComm{};
        comm.optionOk = c.optionOk;
        comm.optionBit = c.option;
        comm.paramOk = c.paramOk;
        comm.paramByte = c.byte;
        EXPECT_EQ(modNcProg_CheckExMemOption(*env), c.result);
        ASSERT_EQ(comm.calls.size(), c.calls);
        EXPECT_EQ(comm.calls[0], "ReadOption(5,1,9968,3,oExMem)");
        if (c.calls > 1) {
            EXPECT_EQ(comm.calls[1], "ReadParameterBitByte(5,1,301,0)");
        }
    }
}

// The old values in info must be replaced, not kept where the configuration has nothing: the
// display type goes from 3 to 0 and the second extension from "old" to empty.
TEST_F(NcProgTest, DisplayInfoOfTheCurrentMachine) {
    McnDisplayInfo info;
    info.sSubExt = "old";
    info.nDispType = 3;
    ctx->gConfMcn = std::make_unique<clsConfIO_Mcn>();
    ctx->gConfMcn->McnDisplay.StartupPcFolder = "/home/u/nc";
    ctx->gConfMcn->McnDisplay.ProgramIconExtension = "NC";
    EXPECT_TRUE(modNcProg_GetMcnDisplayInfo(*ctx, 99, info));
    EXPECT_EQ(info.nDispType, 0);
    EXPECT_EQ(info.sDefFolder, "/home/u/nc");
    EXPECT_EQ(info.sMainExt, "NC");
    EXPECT_EQ(info.sSubExt, "");
}

}  // namespace
}  // namespace qel::foundation
