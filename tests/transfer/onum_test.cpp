/*
 * Checks the text conversions behind program names and node names by calling them directly with
 * tables of inputs and expected outputs. InsOnumZero and DelOnumZero pad or strip the number at
 * the end of a path, and ConvertOnum shows the finer result codes for the same kinds of input. A
 * name that is no program number passes through the first two unchanged and counts as success; a
 * null or overlong source is an error. The last tests cover upper-casing and the drive list with
 * its fixed size limit.
 */
#include "transfer_fixture.h"

#include "CCnc.h"

using namespace qelcomm;
using qelcomm::test::TransferTest;

namespace {

class OnumTest : public TransferTest {};

TEST_F(OnumTest, PadAndUnpadTable) {
    // 128 characters in all, far more digits than a program number may have, so it must come back
    // unchanged.
    const std::string name128 = "O" + std::string(127, '1');
    // Width 4 turns O12 into O0012 but leaves O12345 alone, as it is already longer. Numbers that
    // are all zeros, like O0 and O0000, stay as they are in both directions.
    struct Case {
        std::string src;
        int width;  // 0: unpad
        std::string expected;
    } cases[] = {
        {"O0012", 0, "O12"},
        {"O12", 4, "O0012"},
        {"O12", 8, "O00000012"},
        {"O0012", 4, "O0012"},
        {"O12345", 4, "O12345"},
        {"//CNC_MEM/USER/PATH1/O0012", 0, "//CNC_MEM/USER/PATH1/O12"},
        {"//CNC_MEM/USER/PATH1/O12", 4, "//CNC_MEM/USER/PATH1/O0012"},
        {":12", 4, ":0012"},
        {":0012", 0, ":12"},
        {"ABC", 4, "ABC"},
        {"O12A", 4, "O12A"},
        {"O0", 4, "O0"},
        {"O0000", 0, "O0000"},
        {"O", 4, "O"},
        {"O123456789012", 0, "O123456789012"},
        {"O123456789", 8, "O123456789"},
        {"O99999999", 0, "O99999999"},
        {name128, 4, name128},
        {"//CNC_MEM/USER/", 4, "//CNC_MEM/USER/"},
        {"", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src + " width " + std::to_string(c.width));
        CCnc cnc;
        CErr e;
        openEnglish(e);
        // Old content shows that the output is written even when the source is copied unchanged or
        // is empty.
        std::string out = "junk";
        const int rc = c.width ? cnc.InsOnumZero(c.src.c_str(), out, c.width, &e)
                               : cnc.DelOnumZero(c.src.c_str(), out, &e);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(e.ErrKind, 0);
        EXPECT_EQ(e.SlotCode(Layer::CCnc), c.width ? 901 : 902);
    }
}

TEST_F(OnumTest, ConversionResults) {
    std::string out;
    EXPECT_EQ(CCnc::ConvertOnum(nullptr, out, 4, true), -2);
    // The negative results tell the reasons apart: no name after the slash, a wrong first letter,
    // a bad or ninth digit, and a path of 504 characters.
    EXPECT_EQ(CCnc::ConvertOnum("F/", out, 4, true), -3);
    EXPECT_EQ(CCnc::ConvertOnum("F/P12", out, 4, true), -4);
    EXPECT_EQ(CCnc::ConvertOnum("F/O1x", out, 4, true), -5);
    EXPECT_EQ(CCnc::ConvertOnum("F/O123456789", out, 4, true), -5);
    EXPECT_EQ(CCnc::ConvertOnum(std::string(504, 'a').c_str(), out, 4, true), -6);
    EXPECT_EQ(CCnc::ConvertOnum("F/O000", out, 4, true), 0);
    // On success the number itself is returned, here 12; false as the last argument strips the
    // zeros.
    EXPECT_EQ(CCnc::ConvertOnum("F/O0012", out, 4, false), 12);
    EXPECT_EQ(out, "F/O12");
}

TEST_F(OnumTest, NullAndOverlongSourcesAreErrors) {
    CCnc cnc;
    CErr e;
    openEnglish(e, "DeleteB", 25);
    std::string out = "keep";
    EXPECT_EQ(0, cnc.InsOnumZero(nullptr, out, 4, &e));
    EXPECT_EQ(out, "keep");
    EXPECT_EQ(e.ErrKind, 3);
    EXPECT_EQ(e.LibCode, -3);
    EXPECT_EQ(e.FuncCode, 901);
    EXPECT_EQ(e.Message, "DeleteB:(Err.3.25.901.-3)Check whether the arguments are NULL");

    // 10 + 500 + 4 = 514 characters.
    const std::string longPath = "//CNC_MEM/" + std::string(500, 'd') + "/O12";
    e.SetCncName(longPath);
    EXPECT_EQ(0, cnc.DelOnumZero(longPath.c_str(), out, &e));
    EXPECT_EQ(e.LibCode, -4);
    EXPECT_EQ(e.FuncCode, 902);
    EXPECT_NE(e.Message.find("A file/folder name is too long.(//CNC_MEM/..."), std::string::npos);
}

TEST_F(OnumTest, NodeNameSplitsAtTheFirstSemicolon) {
    struct Case {
        const char* node;
        const char* address;
        const char* code;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", "0"},
        {"127.0.0.1;1234", "127.0.0.1", "1234"},
        {"127.0.0.1;", "127.0.0.1", "0"},
        {";1234", "", "1234"},
        {"host;12;34", "host", "12;34"},
        {"", "", "0"},
    };
    for (const Case& c : cases) {
        NodeParts p;
        SplitNodeName(c.node, p);
        EXPECT_EQ(p.address, c.address) << c.node;
        EXPECT_EQ(p.code, c.code) << c.node;
    }
}

TEST_F(OnumTest, UpperNameTouchesAsciiLettersOnly) {
    EXPECT_EQ(CCnc::UpperName("abc.nc"), "ABC.NC");
    // Letters outside ASCII keep their bytes; only the x changes.
    EXPECT_EQ(CCnc::UpperName("ßé_x1"), "ßé_X1");
    EXPECT_EQ(CCnc::UpperName(nullptr), "");
    // The result is cut to 241 characters.
    EXPECT_EQ(CCnc::UpperName(std::string(300, 'a').c_str()), std::string(241, 'A'));
}

}  // namespace

namespace {

TEST(DriveNamesTest, NeverWritesPast192Bytes) {
    nox::DriveList list{};
    list.count = 16;
    // Each name has 11 characters and so fills its 12 bytes with the terminator. Written with a
    // semicolon each, 16 names take 16 * 12 = 192 bytes, and the last starts at 15 * 12 = 180.
    for (int i = 0; i < 16; ++i) std::snprintf(list.names[i], 12, "DRIVE%06d", i);
    char buf[200];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(CCnc::WriteDriveNames(list, buf), 192u);
    EXPECT_EQ(std::string(buf, 12), "DRIVE000000;");
    EXPECT_EQ(std::string(buf + 180, 12), "DRIVE000015;");
    for (std::size_t i = 192; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << i;

    nox::DriveList two{};
    two.count = 2;
    std::strcpy(two.names[0], "CNC_MEM");
    std::strcpy(two.names[1], "MEMCARD");
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(CCnc::WriteDriveNames(two, buf), 16u);
    EXPECT_STREQ(buf, "CNC_MEM;MEMCARD;");

    // A count beyond the record's 16 names reads no further.
    two.count = 40;
    std::memset(buf, '#', sizeof buf);
    // The two names take 16 bytes, and the 14 empty ones add one semicolon each: 30.
    EXPECT_EQ(CCnc::WriteDriveNames(two, buf), 30u);
    EXPECT_EQ(std::string(buf), "CNC_MEM;MEMCARD;" + std::string(14, ';'));
}

}  // namespace
