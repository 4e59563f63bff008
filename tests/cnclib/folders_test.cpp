// Folder memory through the CNC library against the in-process simulated CNC: drives,
// usage, current folders, listings, program information, create, delete, rename, main
// program, and the 4-family program transfers.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "simfixture.h"

using namespace noxtest;

namespace {

// Two paths, so tests can tell a session's own path from the other one. Both card flags are set
// because MEMCARD is listed as a drive only when the drive exists and a card is in it. The clock
// is fixed in 2026, so stamps made by the machine cannot be confused with the 2025 stamps of
// fileOf.
cncsim::Config folderMachine() {
    cncsim::Config cfg;
    cfg.folder_memory = true;
    cfg.card_drive = true;
    cfg.card_inserted = true;
    cfg.paths.resize(2);
    cfg.clock.fixed = true;
    cfg.clock.start = cncsim::DateTime{2026, 3, 4, 5, 6, 7};
    return cfg;
}

// One stamp serves as both creation and modification time; the listing and program-information
// tests expect its 2025 date back. The comment is kept exactly as given, parentheses included:
// callers pass "(PART 12)" and the folder calls are expected to answer "PART 12".
cncsim::FileData fileOf(std::string bytes, std::string comment = "", bool protect = false) {
    cncsim::FileData f;
    f.bytes = std::move(bytes);
    f.comment = std::move(comment);
    f.created = f.modified = cncsim::DateTime{2025, 12, 31, 23, 59, 58};
    f.protect = protect;
    return f;
}

// Joins both results of a call so a table row can state them as one value, such as {5, 2}. An
// errNo of 0 stands for success as well as for failures that carry no further detail, as in {4,
// 0}.
struct Rc {
    int16_t rc;
    int16_t errNo;
    bool operator==(const Rc&) const = default;
};

// Lets a failed comparison print "5/2" rather than the raw bytes of the struct.
std::ostream& operator<<(std::ostream& o, const Rc& r) { return o << r.rc << "/" << r.errNo; }

// The rc of a call and, when it failed, the detail's err_no.
Rc outcome(uint16_t h, int16_t rc) {
    // The rc argument is evaluated before this body runs, so the detail is read straight after the
    // failing call, with no other call on the handle between them. A success skips the second call
    // and reports err_no 0.
    nox::Detail d{};
    if (rc != 0) cnc_getdtailerr(h, &d);
    return {rc, rc != 0 ? d.err_no : int16_t{0}};
}

// Defaults ask for sizes in bytes (size kind 1) with all fields filled in (list type 1). reqNum is
// the zero-based position of the first entry wanted: 0 starts at the top, 100 continues after the
// first hundred.
nox::DirBRequest request(const std::string& path, int16_t reqNum, int16_t sizeKind = 1, int16_t listType = 1) {
    nox::DirBRequest r{};
    // The record starts zeroed and one byte is held back, so the path stays terminated; a longer
    // path would be cut without notice.
    std::strncpy(r.Path, path.c_str(), sizeof r.Path - 1);
    r.ReqNum = reqNum;
    r.SizeKind = sizeKind;
    r.ListType = listType;
    return r;
}

// A name that fills the whole field has no terminator, so the length search must stop at the
// field's size.
std::string nameOf(const nox::DirBEntry& e) { return std::string(e.Name, ::strnlen(e.Name, sizeof e.Name)); }

class FolderTest : public SimTest {
protected:
    // The machine is restarted before connecting, so h is a session on the folder-memory
    // configuration and not on the base fixture's one.
    void SetUp() override {
        SimTest::SetUp();
        restart(folderMachine());
        h = connect();
    }
    // Reverse order of SetUp: the session goes first, then the base fixture. Tests that open
    // further handles must free those themselves.
    void TearDown() override {
        cnc_freelibhndl(h);
        SimTest::TearDown();
    }
    uint16_t h = 0;
};

}  // namespace

// Built on SimTest because each row sets its own configuration. The first row has a usable card
// but no folder memory and still gets rc 1: the drive call belongs to folder memory, and a card
// alone does not enable it.
TEST_F(SimTest, DriveListFollowsFolderMemoryAndCard) {
    struct Case {
        bool folderMemory, cardDrive, inserted;
        int16_t rc;
        std::vector<std::string> drives;
    } cases[] = {
        {false, true, true, 1, {}},
        {true, false, true, 0, {"CNC_MEM"}},
        {true, true, false, 0, {"CNC_MEM"}},
        {true, true, true, 0, {"CNC_MEM", "MEMCARD"}},
    };
    for (const auto& c : cases) {
        cncsim::Config cfg;
        cfg.folder_memory = c.folderMemory;
        cfg.card_drive = c.cardDrive;
        cfg.card_inserted = c.inserted;
        // Changes the running simulator; each row then opens and frees its own handle, so no
        // session carries over between configurations.
        sim->configure(cfg);
        uint16_t h = connect();
        nox::DriveList list;
        // Non-zero filler means the string comparisons pass only if the library terminates each
        // name itself.
        std::memset(&list, 0x5A, sizeof list);
        ASSERT_EQ(cnc_rdpdf_drive(h, &list), c.rc);
        if (c.rc == 0) {
            // Must stop the test on a mismatch, because the loop below indexes the names by the
            // expected count.
            ASSERT_EQ(list.count, static_cast<int16_t>(c.drives.size()));
            for (std::size_t i = 0; i < c.drives.size(); ++i) EXPECT_STREQ(list.names[i], c.drives[i].c_str());
        }
        cnc_freelibhndl(h);
    }
}

TEST_F(FolderTest, DriveUsageInEachUnitRoundedUp) {
    cncsim::Config cfg = sim->config();
    // One character above 3 MiB, so no unit larger than a byte divides it evenly and truncation
    // would show: 3145729 / 256 gives 12289 when rounded up, / 1024 gives 3073, and in MiB it
    // gives 4.
    cfg.capacity.characters = 3 * 1024 * 1024 + 1;
    cfg.capacity.programs = 50;
    cfg.capacity.card_bytes = 2000;
    cfg.capacity.card_files = 7;
    sim->configure(cfg);
    // The two files lie in different paths' folders, yet the drive's usage adds them: 1000 + 25 =
    // 1025 bytes, which is 5 pages or 2 KB. In MiB the sum rounds to 1; rounding each file
    // separately would have given 2.
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/O1", fileOf(std::string(1000, 'x'))));
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH2/O2", fileOf(std::string(25, 'y'))));
    // The card keeps its own count and size, so this file must not appear in the CNC_MEM rows.
    ASSERT_TRUE(sim->putCardFile("a.nc", fileOf(std::string(300, 'z'))));
    struct Case {
        const char* drive;
        int16_t kind;
        nox::DriveUsage expected;
    } cases[] = {
        {"CNC_MEM", 0, {5, 12289, 2, 50}},  // pages of 256 bytes
        {"CNC_MEM", 1, {1025, 3 * 1024 * 1024 + 1, 2, 50}},
        {"CNC_MEM", 2, {2, 3073, 2, 50}},
        {"CNC_MEM", 3, {1, 4, 2, 50}},
        {"MEMCARD", 1, {300, 2000, 1, 7}},
    };
    // The record is packed: its fields are compared as values, never bound to references.
    const auto fields = [](const nox::DriveUsage& d) {
        return std::array<int32_t, 4>{d.UsedSize, d.TotalSize, d.UsedCount, d.TotalCount};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.drive) + " " + std::to_string(c.kind));
        nox::DriveUsage u{};
        ASSERT_EQ(cnc_rdpdf_inf(h, c.drive, c.kind, &u), 0);
        EXPECT_EQ(fields(u), fields(c.expected));
    }
    nox::DriveUsage u{};
    // An unknown unit is a value error (4). An unknown drive is a data error (5) with err_no 0,
    // unlike a bad path in the listing calls, which sets err_no 1.
    EXPECT_EQ(outcome(h, cnc_rdpdf_inf(h, "CNC_MEM", 4, &u)), (Rc{4, 0}));
    EXPECT_EQ(outcome(h, cnc_rdpdf_inf(h, "DATA", 1, &u)), (Rc{5, 0}));
}

TEST_F(FolderTest, CurrentFoldersPerPath) {
    // Path 2 gets two different folders, so a call that mixed up the kinds 1 and 2 would be
    // noticed. Path 1 keeps its default.
    sim->setCurrentFolders(2, "//CNC_MEM/USER/LIBRARY/", "//CNC_MEM/USER/PATH2/");
    char folder[nox::NOX_CURDIR_SIZE];
    ASSERT_EQ(cnc_rdpdf_curdir(h, 1, folder), 0);
    EXPECT_STREQ(folder, "//CNC_MEM/USER/PATH1/");
    // The folder call takes no path argument; it answers for the path selected on the handle, so
    // the same kind 1 now returns path 2's folder.
    ASSERT_EQ(cnc_setpath(h, 2), 0);
    ASSERT_EQ(cnc_rdpdf_curdir(h, 1, folder), 0);
    EXPECT_STREQ(folder, "//CNC_MEM/USER/LIBRARY/");
    ASSERT_EQ(cnc_rdpdf_curdir(h, 2, folder), 0);
    EXPECT_STREQ(folder, "//CNC_MEM/USER/PATH2/");
    EXPECT_EQ(cnc_rdpdf_curdir(h, 3, folder), 4);
}

// Checks that paging by position gives one stable order across calls: folders first, then
// O-numbers by value, then the other names.
TEST_F(FolderTest, ListingPagesOrderAndChecks) {
    // 250 entries: 20 folders, 200 programs, 30 other files (stored out of order).
    const std::string dir = "//CNC_MEM/USER/BIG/";
    ASSERT_TRUE(sim->makeFolder(dir));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(sim->makeFolder(dir + "F" + std::to_string(100 + i) + "/"));
    // Stored from O600 down to O3, so the order of insertion cannot pass for the expected one.
    // Sorting by name would fail too, since it puts O102 ahead of O3.
    for (int n = 200; n >= 1; --n) ASSERT_TRUE(sim->putFile(dir + "O" + std::to_string(n * 3), fileOf("O\n")));
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(sim->putFile(dir + "Z" + std::to_string(i + 10) + ".NC", fileOf("x")));

    nox::DirBCounts counts{};
    // Programs and other files share one count: 200 + 30 = 230. Folders are counted apart.
    ASSERT_EQ(cnc_rdpdf_subdirn(h, dir.c_str(), &counts), 0);
    EXPECT_EQ(counts.FolderCount, 20);
    EXPECT_EQ(counts.FileCount, 230);

    std::vector<std::string> all;
    // A start equal to the number of entries (250) is a valid empty page, which lets a caller walk
    // until it gets nothing. One beyond that, or a negative start, is refused with 3.
    struct Page {
        int16_t reqNum;
        int16_t rc;
        int16_t filled;
    } pages[] = {{0, 0, 100}, {100, 0, 100}, {200, 0, 50}, {250, 0, 0}, {251, 3, 0}, {-1, 3, 0}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.reqNum);
        // One entry more than the call is offered, zero-initialised, so a write beyond the
        // requested 100 would show up in entries[100].
        std::vector<nox::DirBEntry> entries(101);
        // Goes in as the room available and comes back as the number of entries filled, so it is
        // set anew for each page.
        int16_t count = 100;
        nox::DirBRequest rq = request(dir, p.reqNum);
        ASSERT_EQ(cnc_rdpdf_alldir(h, &count, &rq, entries.data()), p.rc);
        if (p.rc != 0) continue;
        EXPECT_EQ(count, p.filled);
        // Pages are appended in the order they are read, so the index checks after the loop cover
        // the joins between pages as well as each page: position 100 is the first entry of the
        // second one.
        for (int i = 0; i < count; ++i) all.push_back(nameOf(entries[static_cast<std::size_t>(i)]));
        EXPECT_EQ(entries[100].Name[0], 0);  // never past *count
    }
    ASSERT_EQ(all.size(), 250u);
    EXPECT_EQ(all[0], "F100");
    EXPECT_EQ(all[19], "F119");
    EXPECT_EQ(all[20], "O3");
    EXPECT_EQ(all[21], "O6");  // by number, not by name
    EXPECT_EQ(all[219], "O600");
    EXPECT_EQ(all[220], "Z10.NC");
    EXPECT_EQ(all[249], "Z39.NC");

    // Refusals.
    nox::DirBEntry one[1];
    // Each row spoils one value of an otherwise valid request, so the rc can be pinned to that
    // value. A malformed path or unknown drive gives 5/1, a well-formed path to nothing gives 5/2,
    // a bad count gives 2 and a bad kind gives 4.
    struct Refusal {
        const char* what;
        std::string path;
        int16_t count, sizeKind, listType;
        Rc rc;
    } refusals[] = {
        {"no final slash", "//CNC_MEM/USER/BIG", 1, 1, 1, {5, 1}},
        {"bad drive", "//DATA/USER/", 1, 1, 1, {5, 1}},
        {"missing", "//CNC_MEM/USER/NONE/", 1, 1, 1, {5, 2}},
        {"count 0", dir, 0, 1, 1, {2, 0}},
        {"size kind 4", dir, 1, 4, 1, {4, 0}},
        {"list type 2", dir, 1, 1, 2, {4, 0}},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        int16_t count = r.count;
        nox::DirBRequest rq = request(r.path, 0, r.sizeKind, r.listType);
        EXPECT_EQ(outcome(h, cnc_rdpdf_alldir(h, &count, &rq, one)), r.rc);
    }
    // The counting call applies the same path rules as the listing, including the required final
    // slash.
    EXPECT_EQ(outcome(h, cnc_rdpdf_subdirn(h, "//CNC_MEM/USER/BIG", &counts)), (Rc{5, 1}));
    EXPECT_EQ(outcome(h, cnc_rdpdf_subdirn(h, "//CNC_MEM/USER/NONE/", &counts)), (Rc{5, 2}));
}

TEST_F(FolderTest, ListingFieldsByListTypeAndSizeKind) {
    const std::string dir = "//CNC_MEM/USER/PATH1/";
    ASSERT_TRUE(sim->makeFolder(dir + "SUB/"));
    ASSERT_TRUE(sim->putFile(dir + "O12", fileOf(std::string(1500, 'x'), "(PART 12)", true)));
    // Marks O12 as main for path 1 only; the last check of this test depends on path 2 having a
    // different view.
    sim->setMainPath(1, dir + "O12");
    // Names the CNC refuses, seeded for the callers' guards: a 36-byte name fills the field.
    const std::string longName(36, 'L');
    ASSERT_TRUE(sim->putRawEntry(dir, longName, fileOf("y")));
    ASSERT_TRUE(sim->putRawEntry(dir, "a/b", fileOf("z")));
    // The last argument makes this entry a folder, so it sorts ahead of SUB and the files.
    ASSERT_TRUE(sim->putRawEntry(dir, "..", fileOf(""), true));
    // Raw entries skip the name rules, but the folder they go into still has to exist.
    EXPECT_FALSE(sim->putRawEntry("//CNC_MEM/USER/NONE/", "x", fileOf("")));

    nox::DirBEntry e[6];
    // Room for six while only five entries exist, so the returned count must come from the folder
    // and not just echo the request.
    int16_t count = 6;
    nox::DirBRequest rq = request(dir, 0, 2, 1);
    ASSERT_EQ(cnc_rdpdf_alldir(h, &count, &rq, e), 0);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(nameOf(e[0]), "..");
    EXPECT_EQ(nameOf(e[1]), "SUB");
    EXPECT_EQ(e[1].DataKind, 0);
    EXPECT_EQ(e[1].Size, 0);
    // Position 2: after the two folders, and ahead of the raw names because an O-number precedes
    // other files.
    const nox::DirBEntry& prog = e[2];
    EXPECT_EQ(nameOf(prog), "O12");
    EXPECT_EQ(prog.DataKind, 1);
    EXPECT_EQ(prog.Size, 2);  // 1500 bytes in KB, rounded up
    EXPECT_EQ(prog.Attr, nox::NOX_ATTR_PROTECTED | nox::NOX_ATTR_MAIN);
    EXPECT_EQ(prog.Year, 2025);
    EXPECT_EQ(prog.Month, 12);
    EXPECT_EQ(prog.Day, 31);
    EXPECT_EQ(prog.Hour, 23);
    EXPECT_EQ(prog.Minute, 59);
    EXPECT_EQ(prog.Second, 58);
    EXPECT_STREQ(prog.Comment, "PART 12");  // the text between the parentheses
    // The short form has a two-digit year and stops at the minute; the 58 seconds are dropped, not
    // rounded.
    EXPECT_STREQ(prog.OTime, "251231 2359");
    // Built from the full field size, since this name leaves no space for a terminator.
    EXPECT_EQ(std::string(e[3].Name, sizeof e[3].Name), longName);
    EXPECT_EQ(nameOf(e[4]), "a/b");

    // The size in the other units.
    for (auto [kind, size] : std::vector<std::pair<int16_t, int32_t>>{{0, 6}, {1, 1500}, {3, 1}}) {
        // The previous call replaced count with the number of entries it returned, so the room has
        // to be restored before each request.
        count = 6;
        // Starting at position 2 skips both folders and puts O12 in e[0].
        rq = request(dir, 2, kind, 1);
        ASSERT_EQ(cnc_rdpdf_alldir(h, &count, &rq, e), 0);
        EXPECT_EQ(e[0].Size, size) << kind;
    }
    // List type 0: kind, name and attributes only.
    count = 1;
    // e[0] still holds the size, date and comment from the loop above, so the zeros checked below
    // show that the call clears the fields it does not supply.
    rq = request(dir, 2, 1, 0);
    ASSERT_EQ(cnc_rdpdf_alldir(h, &count, &rq, e), 0);
    EXPECT_EQ(nameOf(e[0]), "O12");
    EXPECT_EQ(e[0].DataKind, 1);
    EXPECT_EQ(e[0].Attr, 3);
    EXPECT_EQ(e[0].Size, 0);
    EXPECT_EQ(e[0].Year, 0);
    EXPECT_EQ(e[0].Comment[0], 0);
    // The main-program bit belongs to the session's path.
    ASSERT_EQ(cnc_setpath(h, 2), 0);
    count = 1;
    ASSERT_EQ(cnc_rdpdf_alldir(h, &count, &rq, e), 0);
    EXPECT_EQ(e[0].Attr, nox::NOX_ATTR_PROTECTED);
}

TEST_F(FolderTest, ProgramInformation) {
    // The expected 20 bytes are 11 for the header line, 5 for G0X1 and 4 for M30, line feeds
    // included; three line feeds give the three lines.
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/O77", fileOf("O77(SEVEN)\nG0X1\nM30\n", "(SEVEN)")));
    // err_no 1 covers paths that cannot name a file: no drive, a final slash, a space in the name.
    // err_no 2 means the path is well formed but nothing is there.
    struct Case {
        const char* path;
        Rc rc;
    } cases[] = {
        {"O9999", {5, 1}},  // the folder-memory probe: a data error means "supported"
        {"//CNC_MEM/USER/PATH1/", {5, 1}},
        {"//CNC_MEM/USER/PATH1/A B", {5, 1}},
        {"//CNC_MEM/USER/PATH1/O78", {5, 2}},
        {"//CNC_MEM/USER/PATH1/O0077", {0, 0}},  // lenient names: O0077 is O77
        {"//CNC_MEM/USER/PATH1/O77", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        nox::PrgInfRequest rq{};
        std::strncpy(rq.Path, c.path, sizeof rq.Path - 1);
        rq.Value1 = 1;
        nox::PrgInfReply r{};
        ASSERT_EQ(outcome(h, cnc_rdpdf_prginf(h, &rq, &r)), c.rc);
        if (c.rc.rc != 0) continue;
        EXPECT_EQ(r.Kind, 1);
        EXPECT_EQ(r.Lines, 3);
        EXPECT_EQ(r.Bytes, 20);
        EXPECT_STREQ(r.Comment, "SEVEN");
        EXPECT_EQ(r.Date[0], 2025);
        EXPECT_EQ(r.Attr, 0);
    }
    // Without folder memory every folder call answers 1.
    cncsim::Config cfg = sim->config();
    // Switched off under the open handle, so the same session and the same O9999 probe now answer
    // 1 instead of 5. That difference is what tells the two kinds of machine apart.
    cfg.folder_memory = false;
    sim->configure(cfg);
    nox::PrgInfRequest rq{};
    std::strcpy(rq.Path, "O9999");
    nox::PrgInfReply r{};
    EXPECT_EQ(cnc_rdpdf_prginf(h, &rq, &r), 1);
    char path[nox::NOX_MAINPATH_SIZE];
    EXPECT_EQ(cnc_pdf_rdmain(h, path), 1);
    EXPECT_EQ(cnc_pdf_add(h, "//CNC_MEM/USER/PATH1/X/"), 1);
    EXPECT_EQ(cnc_rdpdf_curdir(h, 1, path), 1);
}

TEST_F(FolderTest, CreateDeleteRenameSelect) {
    const std::string p1 = "//CNC_MEM/USER/PATH1/";
    ASSERT_TRUE(sim->putFile(p1 + "O10", fileOf("O10(TEN)\nM30\n")));
    ASSERT_TRUE(sim->putFile(p1 + "O11", fileOf("O11\nM30\n", "", true)));
    // putFile creates the missing KEEP folder on the way, whereas cnc_pdf_add refuses a path whose
    // parent does not exist.
    ASSERT_TRUE(sim->putFile(p1 + "KEEP/O1", fileOf("O1\n")));
    cncsim::Config cfg = sim->config();
    // Leaves room for two more files: O5 and O6 fit, O7 is refused with 5/3. The new folder takes
    // no place in this count, or O6 would already have failed.
    cfg.capacity.programs = 5;  // three stored
    sim->configure(cfg);

    using Call = std::function<int16_t()>;
    // The calls are stored as lambdas and run later in table order, and rows build on earlier
    // ones: NEW must exist before O5 goes into it, O10 must be main before its rename and delete
    // are refused, and OLD must be emptied before it can be deleted. Insert or reorder rows with
    // that in mind.
    struct Step {
        const char* what;
        Call call;
        Rc rc;
    } steps[] = {
        {"add folder", [&] { return cnc_pdf_add(h, (p1 + "NEW/").c_str()); }, {0, 0}},
        {"add file", [&] { return cnc_pdf_add(h, (p1 + "NEW/O5").c_str()); }, {0, 0}},
        {"add exists", [&] { return cnc_pdf_add(h, (p1 + "NEW/O0005").c_str()); }, {5, 4}},
        {"add no parent", [&] { return cnc_pdf_add(h, (p1 + "NONE/O5").c_str()); }, {5, 2}},
        {"add malformed", [&] { return cnc_pdf_add(h, (p1 + "A;B").c_str()); }, {5, 1}},
        {"add drive", [&] { return cnc_pdf_add(h, "//CNC_MEM/"); }, {5, 1}},
        {"add count full", [&] { return cnc_pdf_add(h, (p1 + "O6").c_str()); }, {0, 0}},
        {"add count full 2", [&] { return cnc_pdf_add(h, (p1 + "O7").c_str()); }, {5, 3}},
        {"select folder", [&] { return cnc_pdf_slctmain(h, (p1 + "NEW/").c_str()); }, {5, 1}},
        {"select missing", [&] { return cnc_pdf_slctmain(h, (p1 + "O99").c_str()); }, {5, 2}},
        {"select", [&] { return cnc_pdf_slctmain(h, (p1 + "O10").c_str()); }, {0, 0}},
        {"rename main", [&] { return cnc_pdf_rename(h, (p1 + "O10").c_str(), "O20"); }, {5, 5}},
        {"delete main", [&] { return cnc_pdf_del(h, (p1 + "O10").c_str()); }, {5, 5}},
        {"delete protected", [&] { return cnc_pdf_del(h, (p1 + "O11").c_str()); }, {7, 0}},
        {"delete non-empty", [&] { return cnc_pdf_del(h, (p1 + "KEEP/").c_str()); }, {5, 5}},
        {"delete current folder", [&] { return cnc_pdf_del(h, "//CNC_MEM/USER/PATH2/"); }, {5, 5}},
        {"delete missing", [&] { return cnc_pdf_del(h, (p1 + "O99").c_str()); }, {5, 2}},
        {"delete folder as file", [&] { return cnc_pdf_del(h, (p1 + "KEEP").c_str()); }, {5, 2}},
        {"delete malformed", [&] { return cnc_pdf_del(h, "//CNC_MEM/USER/PATH1/*"); }, {5, 1}},
        {"rename exists", [&] { return cnc_pdf_rename(h, (p1 + "O11").c_str(), "O6"); }, {5, 4}},
        {"rename path as name", [&] { return cnc_pdf_rename(h, (p1 + "O11").c_str(), "X/Y"); }, {5, 1}},
        {"rename missing", [&] { return cnc_pdf_rename(h, (p1 + "O98").c_str(), "O97"); }, {5, 2}},
        {"rename", [&] { return cnc_pdf_rename(h, (p1 + "O6").c_str(), "O0016"); }, {0, 0}},
        {"rename folder", [&] { return cnc_pdf_rename(h, (p1 + "NEW/").c_str(), "OLD"); }, {0, 0}},
        {"delete file", [&] { return cnc_pdf_del(h, (p1 + "OLD/O5").c_str()); }, {0, 0}},
        {"delete folder", [&] { return cnc_pdf_del(h, (p1 + "OLD/").c_str()); }, {0, 0}},
    };
    // Detail is read right after each step, before the next one runs. A failed step does not stop
    // the list, so later mismatches may only be its consequences.
    for (const auto& s : steps) EXPECT_EQ(outcome(h, s.call()), s.rc) << s.what;

    // Folders come first and carry a slash. O16 is the file renamed to "O0016", stored without its
    // leading zeros; NEW, later OLD, is gone again.
    EXPECT_EQ(sim->list(p1), (std::vector<std::string>{"KEEP/", "O10", "O11", "O16"}));
    EXPECT_EQ(sim->mainProgram(1), 10);  // the path's own folder: also the number view
    char main[nox::NOX_MAINPATH_SIZE];
    ASSERT_EQ(cnc_pdf_rdmain(h, main), 0);
    EXPECT_EQ(std::string(main), p1 + "O10");
    ASSERT_EQ(cnc_setpath(h, 2), 0);
    ASSERT_EQ(cnc_pdf_rdmain(h, main), 0);
    EXPECT_STREQ(main, "");

    // The text is not rewritten by a rename; the mode fault refuses a selection.
    ASSERT_EQ(cnc_pdf_rename(h, (p1 + "O11").c_str(), "O21"), 0);
    EXPECT_EQ(sim->file(p1 + "O21")->bytes, "O11\nM30\n");
    // The fault fires for one call only, so repeating the same selection shows that the refusal
    // left nothing behind.
    sim->addFault({cncsim::FaultKind::Mode, cncsim::FaultScope::global(), cncsim::FaultTrigger::nextN(1)});
    EXPECT_EQ(cnc_pdf_slctmain(h, (p1 + "O16").c_str()), 12);
    EXPECT_EQ(cnc_pdf_slctmain(h, (p1 + "O16").c_str()), 0);

    // Characters full: no new file.
    cfg = sim->config();
    // The program limit is raised so that only characters can be the obstacle. The stored texts
    // already exceed 10, so a new file is refused with 8, not with the 5/3 of a full count.
    cfg.capacity.programs = 100;
    cfg.capacity.characters = 10;
    sim->configure(cfg);
    EXPECT_EQ(outcome(h, cnc_pdf_add(h, (p1 + "O30").c_str())), (Rc{8, 0}));
    EXPECT_EQ(cnc_pdf_add(h, (p1 + "MORE/").c_str()), 0);  // a folder takes no characters
}

TEST_F(FolderTest, RawEntriesForTheCallersGuards) {
    const std::string dir = "//CNC_MEM/USER/RAW/";
    ASSERT_TRUE(sim->makeFolder(dir));
    // The names go in through the simulator's back door, so code that lists folders can be tested
    // against entries no regular create call would accept.
    for (const char* name : {"", ".", "..", "a/b", "a\\b"}) EXPECT_TRUE(sim->putRawEntry(dir, name, fileOf("r"))) << name;
    EXPECT_FALSE(sim->putRawEntry(dir, ".", fileOf("again")));  // taken
    // Byte order decides: "/" sorts before "\", so "a/b" precedes "a\b".
    EXPECT_EQ(sim->list(dir), (std::vector<std::string>{"", ".", "..", "a/b", "a\\b"}));
    nox::DirBCounts counts{};
    ASSERT_EQ(cnc_rdpdf_subdirn(h, dir.c_str(), &counts), 0);
    // Without the folder argument, "." and ".." are stored as plain files, so all five count as
    // files.
    EXPECT_EQ(counts.FileCount, 5);
    nox::DirBEntry e[5];
    int16_t count = 5;
    nox::DirBRequest rq = request(dir, 0);
    ASSERT_EQ(cnc_rdpdf_alldir(h, &count, &rq, e), 0);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(nameOf(e[0]), "");
    EXPECT_EQ(nameOf(e[4]), "a\\b");
}

TEST_F(FolderTest, StrictNamesRefuseLeadingZeros) {
    cncsim::Config cfg = sim->config();
    // With lenient names O0012 would simply mean O12, as the other tests rely on. Strict mode
    // turns the same spelling into a malformed name, 5/1.
    cfg.strict_names = true;
    sim->configure(cfg);
    const std::string p1 = "//CNC_MEM/USER/PATH1/";
    EXPECT_EQ(outcome(h, cnc_pdf_add(h, (p1 + "O0012").c_str())), (Rc{5, 1}));
    EXPECT_EQ(cnc_pdf_add(h, (p1 + "O12").c_str()), 0);
    // O12 exists by now, so this refusal is about the spelling and not about a missing program.
    EXPECT_EQ(outcome(h, cnc_upstart4(h, 0, (p1 + "O0012").c_str())), (Rc{5, 1}));
    // A download header with leading zeros is refused too.
    ASSERT_EQ(cnc_dwnstart4(h, 0, p1.c_str()), 0);
    std::string text = "\nO0013\nM30\n%";
    int32_t len = static_cast<int32_t>(text.size());
    EXPECT_EQ(outcome(h, cnc_download4(h, &len, text.data())), (Rc{5, 1}));
    cnc_dwnend4(h);
}

TEST_F(FolderTest, DownloadIntoAFolderAndUploadBack) {
    const std::string dir = "//CNC_MEM/USER/PATH1/";
    // Lenient names: the header O0012 stores O12; "<NAME>" names any program.
    const std::string text = "\nO0012(SAMPLE)\r\nG0X0\r\nM30\r\n<DRILL.NC>(D)\nG81\nM30\n%\nignored";
    ASSERT_EQ(cnc_dwnstart4(h, 0, dir.c_str()), 0);
    // Blocks of 7 bytes cut through the header: the first ends after "O0012(" and the next holds
    // "SAMPLE)". The parser has to carry an unfinished line from one call to the next.
    std::size_t pos = 0;
    while (pos < text.size()) {
        int32_t len = static_cast<int32_t>(std::min<std::size_t>(7, text.size() - pos));
        ASSERT_EQ(cnc_download4(h, &len, text.data() + pos), 0);
        // len comes back as the number of bytes taken, so the position moves by that and not by
        // the number offered.
        pos += static_cast<std::size_t>(len);
    }
    ASSERT_EQ(cnc_dwnend4(h), 0);
    // The number is normalised only for the file's name; the stored text keeps the header as sent,
    // while carriage returns are removed.
    EXPECT_EQ(sim->file(dir + "O12")->bytes, "O0012(SAMPLE)\nG0X0\nM30\n");
    EXPECT_EQ(sim->file(dir + "O12")->comment, "(SAMPLE)");
    EXPECT_EQ(sim->file(dir + "DRILL.NC")->bytes, "<DRILL.NC>(D)\nG81\nM30\n");

    // Upload: "%", LF, the text, "%"; a padded name is read as the program.
    for (const char* path : {"//CNC_MEM/USER/PATH1/O12", "//CNC_MEM/USER/PATH1/O0012"}) {
        ASSERT_EQ(cnc_upstart4(h, 0, path), 0) << path;
        std::string up;
        char buf[256];
        int16_t rc;
        // The upload has no length known in advance. It is read until a call returns non-zero, and
        // -2 is the regular end, checked after the loop.
        for (;;) {
            // Reset on each pass, since the call overwrites it with the number of bytes delivered.
            int32_t room = sizeof buf;
            rc = cnc_upload4(h, &room, buf);
            if (rc != 0) break;
            up.append(buf, static_cast<std::size_t>(room));
        }
        EXPECT_EQ(rc, -2);
        EXPECT_EQ(up, "%\nO0012(SAMPLE)\nG0X0\nM30\n%");
        EXPECT_EQ(cnc_upend4(h), 0);
    }
    // The two families do not continue each other's transfers.
    ASSERT_EQ(cnc_upstart4(h, 0, (dir + "O12").c_str()), 0);
    int32_t room = 256;
    char buf[256];
    EXPECT_EQ(cnc_upload3(h, &room, buf), 1);
    EXPECT_EQ(cnc_upend3(h), 1);
    EXPECT_EQ(cnc_upend4(h), 0);

    // A download needs an existing folder, an upload needs an existing file. The start calls
    // report every one of these mistakes as 5/1, even a missing target, for which the other folder
    // calls give 5/2.
    struct Refusal {
        const char* what;
        std::function<int16_t()> call;
        Rc rc;
    } refusals[] = {
        {"download NULL", [&] { return cnc_dwnstart4(h, 0, nullptr); }, {5, 1}},
        {"download missing", [&] { return cnc_dwnstart4(h, 0, "//CNC_MEM/USER/NONE/"); }, {5, 1}},
        {"download file path", [&] { return cnc_dwnstart4(h, 0, "//CNC_MEM/USER/PATH1/O12"); }, {5, 1}},
        {"upload NULL", [&] { return cnc_upstart4(h, 0, nullptr); }, {5, 1}},
        {"upload folder", [&] { return cnc_upstart4(h, 0, "//CNC_MEM/USER/PATH1/"); }, {5, 1}},
        {"upload missing", [&] { return cnc_upstart4(h, 0, "//CNC_MEM/USER/PATH1/O13"); }, {5, 1}},
    };
    for (const auto& r : refusals) EXPECT_EQ(outcome(h, r.call()), r.rc) << r.what;

    // A card file comes up as stored, without "%" around it.
    ASSERT_TRUE(sim->putCardFile("RAW.BIN", fileOf(std::string("\x01\x02%", 3))));
    ASSERT_EQ(cnc_upstart4(h, 0, "//MEMCARD/RAW.BIN"), 0);
    room = 256;
    ASSERT_EQ(cnc_upload4(h, &room, buf), 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(room)), std::string("\x01\x02%", 3));
    EXPECT_EQ(cnc_upend4(h), 0);
}

// The card of a folder-memory CNC is drive MEMCARD: a program downloaded into its root is a
// card file ("%", LF, the text, "%"), listed, read by the card calls, uploaded as stored,
// renamed and deleted by path; the card's own limits and names hold.
TEST_F(FolderTest, TheCardDriveTakesProgramsByPath) {
    const std::string card = "//MEMCARD/";
    // Sent as the transfer library sends a file: a line feed first, up to the first "%".
    auto download = [&](const std::string& folder, const std::string& text) -> Rc {
        if (int16_t rc = cnc_dwnstart4(h, 0, folder.c_str())) return outcome(h, rc);
        int32_t len = static_cast<int32_t>(text.size());
        Rc sent = outcome(h, cnc_download4(h, &len, text.data()));
        Rc end = outcome(h, cnc_dwnend4(h));
        // The sending error is the informative one, because ending a failed download reports a
        // failure of its own.
        return sent.rc != 0 ? sent : end;
    };
    // A refused start returns a word that no stored text equals. Any non-zero rc ends the reading,
    // so callers compare the complete text, whose last "%" shows that nothing was cut.
    auto upload = [&](const std::string& path) {
        std::string up;
        if (cnc_upstart4(h, 0, path.c_str()) != 0) return std::string("refused");
        char buf[256];
        for (;;) {
            int32_t room = sizeof buf;
            if (cnc_upload4(h, &room, buf) != 0) break;
            up.append(buf, static_cast<std::size_t>(room));
        }
        cnc_upend4(h);
        return up;
    };

    ASSERT_EQ(download(card, "\nO0020(FINISH)\nG0X0\nM30\n<drill.nc>(D)\nG81\nM30\n%"), (Rc{0, 0}));
    // Card names are stored in upper case and listed here by name, so DRILL.NC precedes O20; the
    // folder listing below puts the O-number first.
    EXPECT_EQ(sim->cardFiles(), (std::vector<std::string>{"DRILL.NC", "O20"}));
    EXPECT_EQ(sim->cardFile("O20")->bytes, "%\nO0020(FINISH)\nG0X0\nM30\n%");
    EXPECT_EQ(upload(card + "O20"), "%\nO0020(FINISH)\nG0X0\nM30\n%");
    // A lower-case path finds the upper-case file, and the header inside it keeps the case in
    // which it was sent.
    EXPECT_EQ(upload(card + "drill.nc"), "%\n<drill.nc>(D)\nG81\nM30\n%");
    EXPECT_TRUE(sim->list("//CNC_MEM/USER/PATH1/").empty());

    // Listed by path with its comment; the card calls see the same file.
    nox::DirBEntry e[2];
    int16_t count = 2;
    nox::DirBRequest rq = request(card, 0);
    ASSERT_EQ(cnc_rdpdf_alldir(h, &count, &rq, e), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(nameOf(e[0]), "O20");
    EXPECT_STREQ(e[0].Comment, "FINISH");
    // Counts the frame too: 2 for "%" and its line feed, 14 for the header line, 5 for G0X0, 4 for
    // M30 and 1 for the closing "%".
    EXPECT_EQ(e[0].Size, 26);
    uint8_t found = 0;
    EXPECT_EQ(cnc_chkmcdfile(h, "o20", &found), 0);
    EXPECT_EQ(found, 1);

    // Renamed and deleted by path.
    EXPECT_EQ(outcome(h, cnc_pdf_rename(h, (card + "O20").c_str(), "o21")), (Rc{0, 0}));
    EXPECT_EQ(outcome(h, cnc_pdf_del(h, (card + "DRILL.NC").c_str())), (Rc{0, 0}));
    EXPECT_EQ(sim->cardFiles(), (std::vector<std::string>{"O21"}));

    // Each row starts with O21, 26 bytes, on the card. That fills a limit of one file, and it
    // leaves 4 of 30 bytes for a new file that needs 16 with its "%" frame.
    struct Refusal {
        const char* what;
        std::function<void(cncsim::Config&)> machine;
        std::string folder, text;
        Rc rc;
    } refusals[] = {
        {"a card folder", {}, card + "SUB/", "\nO1\nM30\n%", {5, 1}},
        {"a name too long for the card", {}, card, "\n<ABCDEFGHIJKLMNOPQRST>\nM30\n%", {5, 1}},
        {"replacing without 3201#2", {}, card, "\nO21\nM30\n%", {5, 4}},
        {"the card's files full",
         [](cncsim::Config& c) { c.capacity.card_files = 1; },
         card,
         "\nO1\nM30\n%",
         {5, 3}},
        {"the card's bytes full",
         [](cncsim::Config& c) { c.capacity.card_bytes = 30; },
         card,
         "\nO1(LONG)\nM30\n%",
         {8, 0}},
        {"no card", [](cncsim::Config& c) { c.card_inserted = false; }, card, "\nO1\nM30\n%", {5, 1}},
        {"the card no drive",
         [](cncsim::Config& c) { c.card_drive = false; },
         card,
         "\nO1\nM30\n%",
         {5, 1}},
    };
    const cncsim::Config base = sim->config();
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        // Starts from the saved configuration in each row, so one row's limit or missing card does
        // not affect the next.
        cncsim::Config cfg = base;
        if (r.machine) r.machine(cfg);
        sim->configure(cfg);
        EXPECT_EQ(download(r.folder, r.text), r.rc);
        // Nothing of a refused program may stay on the card. The simulator's own view still shows
        // O21 in the rows where the CNC can no longer reach the card.
        EXPECT_EQ(sim->cardFiles(), (std::vector<std::string>{"O21"}));
    }
    sim->configure(base);
    // The program memory's room is not the card's.
    cncsim::Config cfg = base;
    // With no room at all in program memory the card download still succeeds, so its limits are
    // taken from the card alone. These zero limits stay in force for the rest of the test.
    cfg.capacity.programs = 0;
    cfg.capacity.characters = 0;
    sim->configure(cfg);
    EXPECT_EQ(download(card, "\nO2\nM30\n%"), (Rc{0, 0}));

    // A card file that a card transfer has open is not replaced under it.
    sim->setParameter(3201, cncsim::Parameter::byte(4));
    // A second session holds O21 open for reading. The replacement is refused with -1 while it
    // does, and the same download succeeds once that reading has ended.
    uint16_t other = connect();
    ASSERT_EQ(cnc_fileread_start(other, 0, "O21"), 0);
    EXPECT_EQ(download(card, "\nO21(NEW)\nM30\n%"), (Rc{-1, 0}));
    EXPECT_EQ(cnc_fileread_end(other), 0);
    EXPECT_EQ(download(card, "\nO21(NEW)\nM30\n%"), (Rc{0, 0}));
    EXPECT_EQ(sim->cardFile("O21")->bytes, "%\nO21(NEW)\nM30\n%");
    cnc_freelibhndl(other);
}
