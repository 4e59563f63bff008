// Error boxes by code, and system error codes as text.
#include "foundation/errcode.h"
#include "foundation/errtext.h"
#include "foundation/fmterrmsg.h"

#include "ncfakes.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qel::foundation {
namespace {

// Turns an error code, a runtime error and a string of names into the title, text and flags of a
// box, and checks the result in English and Japanese. ErrCode_ShowMessage is followed through the
// scripted prompt to the answer it returns; ErrCode_Compose is read directly, without a box.
// Expected texts are mostly joined from the text table by number, so those checks cover the choice
// and order of the parts rather than their wording. The tests further down call the hex, errno and
// one-line decoders without the fixture.
class ErrCodeTest : public test::ProgramTest {};

TEST_F(ErrCodeTest, EveryCodeHasItsTitleAndText) {
    RtError err = rtErrorFromErrno(EACCES);  // 70 "Permission denied"
    const std::string E = "Permission denied", C = "\r";
    auto t = [this](int32_t n) { return text(n); };
    const std::string caption = "File Operations";
    // Three names joined with bars. Some codes show the string whole, as 8212 does; others split
    // it, as 8213 does, which shows d1 and d2 and leaves out d3.
    const std::string D = "d1|d2|d3", d1 = "d1", d2 = "d2", d3 = "d3";
    // The last row is a code without an entry of its own: it gets the general title and the
    // runtime error's number in hex, 70 being 0x46.
    struct Case {
        int32_t code;
        std::string title;
        std::string text;
    } cases[] = {
        {8212, t(483), E + C + t(713) + C + t(715) + C + C + t(512) + D},
        {8213, t(483), t(489) + C + C + t(449) + d1 + C + C + t(512) + d2},
        {8214, t(484), E + C + t(714) + C + C + t(514) + d1 + C + C + t(515) + d2},
        {8215, t(484), t(490) + C + E + C + C + t(512) + D},
        {8216, t(484), t(514) + d2 + C + C + t(515) + d3 + C + C + "(Database File Name: d1)"},
        {8217, t(484), t(489) + C + C + t(449) + d1 + C + C + t(512) + d2},
        {8218, t(484), t(491) + C + C + t(516) + D},
        {8219, caption, t(492)}, {8220, caption, t(493)}, {8221, caption, t(494)},
        {8222, t(485), E + C + t(715) + C + C + t(517) + d1 + C + C + t(518) + d2},
        {8223, t(485), t(495) + C + C + t(449) + d1 + C + C + t(521) + d2},
        {8224, t(485), t(496) + C + C + t(449) + d1 + C + C + t(522) + d2},
        {8225, t(485), t(497) + C + C + t(449) + d1 + C + C + t(512) + d2},
        {8226, caption, t(498)}, {8227, caption, t(499)}, {8228, caption, t(500)},
        {8229, t(486), t(501) + C + C + t(449) + d1 + C + C + t(521) + d2},
        {8230, t(486), t(502) + C + C + t(449) + d1 + C + C + t(522) + d2},
        {8231, t(486), t(503) + C + C + t(449) + d1 + C + C + t(512) + d2},
        {8232, t(486), t(504) + C + C + t(449) + d1 + C + C + t(512) + d2},
        {8233, t(486), E + C + t(715) + C + C + t(519) + d1 + C + C + t(520) + d2},
        {8234, t(486), t(505) + C + E + C + t(715) + C + C + t(512) + D},
        {8235, caption, t(506)},
        {8236, t(487), E + C + t(714) + C + C + t(523) + d1},
        {8237, caption, t(509)}, {8238, caption, t(511)},
        {8239, t(483), E + C + t(713) + C + C + t(512) + D},
        {8240, t(485), E + C + C + t(517) + d1 + C + C + t(518) + d2},
        {8241, t(486), E + C + C + t(519) + d1 + C + C + t(520) + d2},
        {8247, t(486), t(505) + C + E + C + C + t(512) + D},
        {8480, caption, t(507)}, {8481, caption, t(508)},
        {1234, t(447), t(541) + C + C + t(448) + "0x46"},
    };
    test::FakeCaptions captions;
    // Rows that expect caption have no title of their own and take one that depends on this flag.
    state.gCommDialogActive = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Cleared each round, so that the count of one below is this code's own box.
        prompt.clear();
        prompt.answer(kResultRetry);
        EXPECT_EQ(ErrCode_ShowMessage(*ctx, state, captions, {c.code, &err, 514, D}), kResultRetry);
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(lastBox().title, c.title);
        EXPECT_EQ(lastBox().text, c.text);
        // The caller's flags are kept and the warning flag is added to them.
        EXPECT_EQ(lastBox().flags, 514 | kPromptWarning);
        EXPECT_EQ(lastBox().text.find("(" + std::to_string(c.code)), std::string::npos);  // no missing text
    }
    // Two entries are pinned to their wording, since the loop compares the table with itself.
    EXPECT_EQ(t(483), "Fail to delete File");
    EXPECT_EQ(t(512), "Deleted File: ");
}

TEST_F(ErrCodeTest, DetailFieldsMissingOrSurplusAndTheCaption) {
    test::FakeCaptions captions;
    RtError err = rtErrorFromErrno(ENOENT);
    // Fewer fields: the missing names are empty; more: the surplus is ignored.
    ErrCodeBox few = ErrCode_Compose(*ctx, state, captions, {8216, &err, 0, "db"});
    // The only name here is d1, which this code puts last, so the two lines before it end without
    // a name.
    EXPECT_EQ(few.text, text(514) + "\r\r" + text(515) + "\r\r(Database File Name: db)");
    ErrCodeBox many = ErrCode_Compose(*ctx, state, captions, {8214, &err, 0, "old|new|x|y"});
    EXPECT_EQ(many.text, "File not found\r" + text(714) + "\r\r" + text(514) + "old\r\r" + text(515) + "new");
    // Without an error the description is empty but its line end stays, so the text begins with a
    // bare carriage return.
    ErrCodeBox none = ErrCode_Compose(*ctx, state, captions, {8236, nullptr, 0, ""});
    EXPECT_EQ(none.text, "\r" + text(714) + "\r\r" + text(523));

    // The same code is composed twice with only the flag changed, so the title follows the flag at
    // that moment.
    state.gCommDialogActive = true;
    EXPECT_EQ(ErrCode_Compose(*ctx, state, captions, {8219, nullptr, 0, ""}).title, "Transfer");
    state.gCommDialogActive = false;
    EXPECT_EQ(ErrCode_Compose(*ctx, state, captions, {8219, nullptr, 0, ""}).title, "File Operations");
}

TEST_F(ErrCodeTest, JapaneseErrText) {
    startProgram(1041);
    test::FakeCaptions captions;
    // rtErrorFromErrno takes no language, and for ENOENT it gives "File not found" in the errno
    // test below. The box has to open with the Japanese text all the same.
    RtError err = rtErrorFromErrno(ENOENT);
    ErrCodeBox box = ErrCode_Compose(*ctx, state, captions, {8239, &err, 0, "/a.nc"});
    EXPECT_EQ(box.title, "ファイルの削除に失敗しました");
    EXPECT_EQ(box.text.rfind("ファイルが見つかりません。\r", 0), 0u);
}

// A negative number is shown as its 32-bit pattern, and no leading zeros are added.
TEST(ErrCodeHexTest, HexText) {
    EXPECT_EQ(ErrCode_HexText(-1), "0xFFFFFFFF");
    EXPECT_EQ(ErrCode_HexText(0), "0x0");
    EXPECT_EQ(ErrCode_HexText(255), "0xFF");
    EXPECT_EQ(ErrCode_HexText(0x1007FFFF), "0x1007FFFF");
}

TEST(ErrTextTest, ErrnoMapsToFileErrors) {
    struct Case {
        int err;
        int32_t number;
        const char* english;
    } cases[] = {
        {ENOENT, 53, "File not found"},    {EEXIST, 58, "File already exists"},
        {EACCES, 70, "Permission denied"}, {ENOSPC, 61, "Disk full"},
        {ENOTDIR, 76, "Path not found"},   {ENOTEMPTY, 75, "Path/File access error"},
    };
    for (const Case& c : cases) {
        RtError e = rtErrorFromErrno(c.err);
        EXPECT_EQ(e.number, c.number);
        EXPECT_EQ(e.description, c.english);
        // For Japanese it is only checked that a text exists.
        EXPECT_FALSE(rtErrorDescription(c.number, 1041).empty());
    }
    // An error that brings its own text keeps it, in Japanese as well.
    RtError own(9999, "own text");
    EXPECT_EQ(ErrText(own, 1041), "own text");
}

TEST(FmtErrMsgTest, DecodeIsOneLineWithoutABox) {
    FmtErrMsg f;
    EXPECT_EQ(f.Decode(2), "ERROR: 2 - No such file or directory");
    EXPECT_EQ(f.Decode(2102), "ERROR: 2102 - The workstation driver is not installed.");
    EXPECT_EQ(f.Decode(999999), "ERROR: 999999 - Unknown error 999999");
    // Zero and a negative code are included, as the line may be used where a break would split it.
    for (int32_t code : {2, 2102, 999999, 0, -5}) EXPECT_EQ(f.Decode(code).find('\n'), std::string::npos);
    // Set directly before the read, because other library calls may overwrite errno.
    errno = EPERM;
    EXPECT_EQ(f.mGetLastError(), EPERM);
}

}  // namespace
}  // namespace qel::foundation
