// The adapter's folder-memory operations against the simulated CNC with folder memory:
// program names on the wire, the folder test, the tree delete, the drive list and the probe.
#include "adapter_fixture.h"

#include <cstring>

using namespace qelcomm;
using qelcomm::test::AdapterTest;

namespace {

// Checks how the adapter translates folder-memory calls into CNC requests and the answers back
// into names, kinds and error records. Each test places files and folders directly in the
// simulator, calls one or more cnc_ methods and then reads the arguments from the journal, so the
// wire form is checked along with the result. Tests that count or list requests clear the journal
// after their preparation. The paths are built on this one folder, which ends in a slash so that a
// name can simply be appended.
const std::string kPath1 = "//CNC_MEM/USER/PATH1/";

class AdapterFolderTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        cncsim::Config cfg;
        cfg.folder_memory = true;
        cfg.card_drive = true;
        cfg.card_inserted = true;
        // The tree test stores 251 programs at once, which has to fit.
        cfg.capacity.programs = 1000;
        cfg.setData(1, "G10P1X0\n");
        connect(cfg, "DeleteB", 25);
    }

    void putFile(const std::string& path, const std::string& text = "O1\nM30\n") {
        cncsim::FileData d;
        d.bytes = text;
        ASSERT_TRUE(sim_.putFile(path, d)) << path;
    }
};

TEST_F(AdapterFolderTest, ProgramNamesLoseTheirZerosOnTheWire) {
    putFile(kPath1 + "O12");
    putFile(kPath1 + "O13");
    ASSERT_TRUE(sim_.makeFolder(kPath1 + "O77/"));
    sim_.clearJournal();

    ASSERT_EQ(1, cnc_.PdfDel((kPath1 + "O0012").c_str(), &e_)) << e_.Message;
    EXPECT_EQ(args("cnc_pdf_del"), std::vector<std::string>{"path=" + kPath1 + "O12"});
    // The record keeps the name as the caller wrote it, although the request carried O12.
    EXPECT_EQ(e_.CncName, kPath1 + "O0012");
    EXPECT_FALSE(sim_.file(kPath1 + "O12").has_value());

    // Type 0 (a program) is unpadded; a data kind's path goes as it is.
    ASSERT_EQ(1, cnc_.UpStart4(0, (kPath1 + "O0013").c_str(), &e_)) << e_.Message;
    ASSERT_EQ(1, cnc_.UpEnd4(&e_)) << e_.Message;
    ASSERT_EQ(1, cnc_.UpStart4(1, (kPath1 + "O0013").c_str(), &e_)) << e_.Message;
    ASSERT_EQ(1, cnc_.UpEnd4(&e_)) << e_.Message;
    EXPECT_EQ(args("cnc_upstart4"), (std::vector<std::string>{"type=0,path=" + kPath1 + "O13",
                                                              "type=1,path=" + kPath1 + "O0013"}));

    // O12 was deleted above, so the folder O77 and the program O13 remain. Options 0 and 2 give
    // O0013, 1 and 3 give O00000013: bit 1 makes no difference here.
    for (int option : {0, 1, 2, 3}) {
        SCOPED_TRACE(option);
        int16_t count = 10;
        nox::DirBRequest req{};
        std::strcpy(req.Path, kPath1.c_str());
        nox::DirBEntry entries[10] = {};
        ASSERT_EQ(1, cnc_.RdPdfAllDir(&count, &req, option, entries, &e_)) << e_.Message;
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(entries[i].Name);
        // Bit 0 only chooses the width; folders keep their names.
        EXPECT_EQ(names, (std::vector<std::string>{"O77", (option & 1) ? "O00000013" : "O0013"}));
    }
}

TEST_F(AdapterFolderTest, TheFolderTestLooksAtTheParentsListing) {
    ASSERT_TRUE(sim_.makeFolder(kPath1 + "A/"));
    putFile(kPath1 + "O12");
    struct Case {
        std::string path;
        int rc;
        int16_t kind;
    };
    // A trailing slash asks for a folder and its absence for a program, so "A/" gives kind 0 but
    // "A" gives 2, nothing of that sort. O0012 matches the stored O12. A bare "O12" has no parent
    // to list and fails with rc 0, still setting kind to 2.
    const Case cases[] = {
        {kPath1 + "A/", 1, 0},     {kPath1 + "A", 1, 2},      {kPath1 + "O0012", 1, 1},
        {kPath1 + "B/", 1, 2},     {kPath1 + "O0012/", 1, 2}, {kPath1 + "A/X/", 1, 2},
        {"O12", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        e_.Reset();
        // The user slot is entered again after the Reset, because the expected message begins with
        // its name and contains its code 25.
        e_.SetSlot(Layer::User, "DeleteB", 25);
        int16_t kind = -1;
        EXPECT_EQ(c.rc, cnc_.N2_Pdf_Isdir(c.path.c_str(), &kind, &e_)) << e_.Message;
        EXPECT_EQ(kind, c.kind);
        if (c.rc == 0) {
            EXPECT_EQ(e_.ErrKind, 3);
            EXPECT_EQ(e_.LibCode, -7);
            EXPECT_EQ(e_.Message, "DeleteB:(Err.3.25.903.-7)The format of file/folder name is wrong (O12)");
        }
    }
}

TEST_F(AdapterFolderTest, ATreeIsDeletedInBatchesOf100) {
    const std::string top = kPath1 + "TREE/";
    ASSERT_TRUE(sim_.makeFolder(top + "SUB/"));
    putFile(top + "SUB/O1");
    for (int i = 1; i < 250; ++i) putFile(top + "O" + std::to_string(i));
    putFile(kPath1 + "O999");
    sim_.clearJournal();
    ASSERT_EQ(1, cnc_.N2_Pdf_Delall(top.c_str(), &e_)) << e_.Message;
    EXPECT_EQ(sim_.list(kPath1), std::vector<std::string>{"O999"});
    std::vector<std::string> listings;
    for (const std::string& a : args("cnc_rdpdf_alldir"))
        listings.push_back(a.substr(0, a.find(",req=")));
    // The tree's top holds 249 programs and SUB, 250 entries in all. The first listing brings 100
    // of them, SUB among these, so SUB is listed and emptied before the top is read again for the
    // remaining 100 and 50.
    EXPECT_EQ(listings, (std::vector<std::string>{"count=100,path=" + top, "count=1,path=" + top + "SUB/",
                                                  "count=100,path=" + top, "count=50,path=" + top}));
    // Every file by its own name, then the folders themselves.
    const auto deletes = args("cnc_pdf_del");
    // 249 programs in the top, one in SUB and the two folders make 252. A folder goes after its
    // contents, hence SUB/O1 before SUB/ and the top last.
    ASSERT_EQ(deletes.size(), 252u);
    EXPECT_EQ(deletes[0], "path=" + top + "SUB/O1");
    EXPECT_EQ(deletes[1], "path=" + top + "SUB/");
    EXPECT_EQ(deletes.back(), "path=" + top);
}

TEST_F(AdapterFolderTest, TheDrivesAsTheCncListsThem) {
    int32_t count = 0;
    char names[192];
    std::memset(names, '#', sizeof names);
    ASSERT_EQ(1, cnc_.RdPdfDrive(&count, names, &e_)) << e_.Message;
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(names, "CNC_MEM;MEMCARD;");
    // The two names with their semicolons take 16 characters and the terminator sits at index 16,
    // so index 17 is the first byte the call must leave alone.
    EXPECT_EQ(names[17], '#');
}

TEST_F(AdapterFolderTest, TheProbeTakesAnyAnswerButNoFunctionAsSupported) {
    // The probe's name is no program of the CNC: a data error, and still supported.
    EXPECT_EQ(1, cnc_.IsPdfSupported());
    EXPECT_EQ(cnc_.LastRc, 5);
    EXPECT_EQ(args("cnc_rdpdf_prginf"), std::vector<std::string>{"path=O9999"});
    // The fault hits one request only. Even a lost connection, LastRc -16, counts as supported.
    sim_.addFault({cncsim::FaultKind::Drop, cncsim::FaultScope::global(), cncsim::FaultTrigger::nextN(1)});
    EXPECT_EQ(1, cnc_.IsPdfSupported());
    EXPECT_EQ(cnc_.LastRc, -16);
    EXPECT_EQ(e_.ErrKind, 0);  // the probe records nothing
}

}  // namespace
