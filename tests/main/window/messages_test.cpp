// The status panel's texts (code 11 over a scripted CNC) and the numbered error boxes.
#include "window/messages.h"

#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/resource.h"
#include "ftp/ftpsession.h"
#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace qel::window {
namespace {

// The English texts the status line uses; others read "T<n>".
std::string text(int32_t n) {
    // Each "#" is a slot for a number, and the slots are filled from left to right: text 317 with
    // 25 and 1200 reads "25 Displayed Files / 1200 of All Files". The double spaces belong to the
    // texts, so the expected strings below repeat them.
    static const std::map<int32_t, std::string> texts = {
        {311, "The system is reading the file list now.  Please wait a moment."},
        {317, "# Displayed Files / # of All Files"},
        {318, "# Files in Folder/"},
        {319, "# Selected"},
        {326, "The system is reading the file list.  Please wait a moment."},
        {329, "Use # Files, # KB  Free # Files, # KB"},
        {331, "Use # Files, # Char.  Free # Files, # Char."},
    };
    auto it = texts.find(n);
    // The fallback keeps the number visible, so a test can check which text was chosen without
    // knowing its wording: 781 reads "T781".
    return it != texts.end() ? it->second : "T" + std::to_string(n);
}

// Stands in for the CNC with one scripted answer per kind of read. An unset optional makes its
// read fail: it returns false and leaves the output arguments untouched. Resetting a member
// between two calls therefore breaks just that read. The numeric inputs are ignored, so the
// answers are the same for whatever machine or path is asked.
struct FakeReader : CncMemoryReader {
    std::optional<int32_t> selected;
    std::optional<std::array<int32_t, 4>> progInfo;
    std::optional<std::string> programPath;
    std::optional<std::array<int32_t, 4>> drive;
    std::string driveAsked;

    // The second output is never written; code that relied on it would see whatever its caller put
    // there.
    bool ReadProgNumA(int32_t, int32_t, int32_t& s, int32_t&) override {
        if (!selected) return false;
        s = *selected;
        return true;
    }
    bool ReadProgInfo(int32_t, int32_t, int32_t& a, int32_t& b, int32_t& c, int32_t& d) override {
        if (!progInfo) return false;
        a = (*progInfo)[0], b = (*progInfo)[1], c = (*progInfo)[2], d = (*progInfo)[3];
        return true;
    }
    bool ReadProgNumB(int32_t, int32_t, std::string& p) override {
        if (!programPath) return false;
        p = *programPath;
        return true;
    }
    bool ReadDriveInfo(int32_t, const std::string& d, int32_t, int32_t& w, int32_t& x, int32_t& y,
                       int32_t& z) override {
        // Noted before the failure check, so the drive name is kept even when the read is scripted
        // to fail.
        driveAsked = d;
        if (!drive) return false;
        w = (*drive)[0], x = (*drive)[1], y = (*drive)[2], z = (*drive)[3];
        return true;
    }
};

// The texts that say the program is busy, which no box stands over: every "Please wait" code's,
// and no other.
TEST(StatusMessage, TheTextsThatSayTheProgramIsBusy) {
    const foundation::SessionState s;
    StatusInputs in;
    in.ncItemCount = 3;
    for (int32_t code : {1, 2, 3, 4, 5, 6, 20, 21, 22, 23, 24, 25, 26, 27})
        EXPECT_TRUE(StatusSaysBusy(StatusMessageText(code, in, s, text, nullptr), text)) << code;
    // Neither text is in the table, so they read "T781" and "T782" and hold no "Please wait".
    // StatusSaysBusy must then recognise them through the lookup it is given, not by searching for
    // those words.
    EXPECT_EQ(StatusMessageText(26, in, s, text, nullptr), text(781));
    EXPECT_EQ(StatusMessageText(27, in, s, text, nullptr), text(782));
    for (const std::string& line : {std::string(), StatusMessageText(10, in, s, text, nullptr),
                                    StatusMessageText(12, in, s, text, nullptr), text(676), text(753)})
        EXPECT_FALSE(StatusSaysBusy(line, text)) << line;
}

TEST(StatusMessage, PlainCodesAndUnknownCodes) {
    foundation::SessionState s;
    StatusInputs in;
    // The two file counts differ so that a swap of the slots in code 10 would show.
    in.pcPageFileCount = 25;
    in.pcFileCount = 1200;
    in.ncItemCount = 7;
    EXPECT_EQ(StatusMessageText(1, in, s, text, nullptr), text(311));
    EXPECT_EQ(StatusMessageText(25, in, s, text, nullptr), text(326));
    EXPECT_EQ(StatusMessageText(10, in, s, text, nullptr), "25 Displayed Files / 1200 of All Files");
    EXPECT_EQ(StatusMessageText(12, in, s, text, nullptr), "7 Files in Folder/");
    for (int32_t code : {0, 7, 13, 99}) EXPECT_EQ(StatusMessageText(code, in, s, text, nullptr), "") << code;
    // Not the CNC-memory connection: the folder count only, and nothing is read.
    s.gConnKind = 2;
    FakeReader r;
    EXPECT_EQ(StatusMessageText(11, in, s, text, &r), "7 Files in Folder/");
}

TEST(StatusMessage, CodeElevenOnANumberAddressedMemory) {
    foundation::SessionState s;
    s.gConnKind = 1;
    s.gCncFamily = "KR41e";
    StatusInputs in;
    in.ncItemCount = 7;
    FakeReader r;
    r.selected = 10;
    // The order is files used, files free, characters used, characters free. The text wants each
    // pair together, so the values land as 12, 3400, 188, 60000. The free figures are taken as
    // read, unlike those of a folder memory. The item count of 7 has no place in this line.
    r.progInfo = std::array<int32_t, 4>{12, 188, 3400, 60000};
    EXPECT_EQ(StatusMessageText(11, in, s, text, &r),
              "  O0010 Selected  Use 12 Files, 3400 Char.  Free 188 Files, 60000 Char.");
    // Display type 1 widens the program number from four digits to eight: 10 turns from O0010 into
    // O00000010. The 17 characters compared are two spaces, the nine of the number, a space and
    // "Selec".
    in.oNumberDispType = 1;
    EXPECT_EQ(StatusMessageText(11, in, s, text, &r).substr(0, 17), "  O00000010 Selec");
    // A failed read leaves the panel empty for these memories.
    r.progInfo.reset();
    // The selected program can still be read here, yet no half line with it alone is shown.
    EXPECT_EQ(StatusMessageText(11, in, s, text, &r), "");
    r.selected.reset();
    EXPECT_EQ(StatusMessageText(11, in, s, text, &r), "");
}

TEST(StatusMessage, CodeElevenOnAFolderMemory) {
    foundation::SessionState s;
    s.gConnKind = 1;
    s.gCncFamily = "KR64e";
    s.gNcCurrentKey = "1/CNC_MEM/USER/PATH1/";
    StatusInputs in;
    in.ncItemCount = 4;
    FakeReader r;
    r.programPath = "//CNC_MEM/USER/PATH1/O0001";
    // The order here is KB used, KB in total, files used, files in total. The free figures are
    // differences: 63 - 4 = 59 files and 1000 - 120 = 880 KB. The "4 Files in Folder/" at the
    // start comes from ncItemCount, not from the 4 in this array.
    r.drive = std::array<int32_t, 4>{120, 1000, 4, 63};
    EXPECT_EQ(StatusMessageText(11, in, s, text, &r),
              "4 Files in Folder/  //CNC_MEM/USER/PATH1/O0001 Selected  Use 4 Files, 120 KB  Free 59 Files, 880 KB");
    // The drive is asked for by its bare name, without slashes or folders.
    EXPECT_EQ(r.driveAsked, "CNC_MEM");
    // A failed read keeps the folder count.
    r.drive.reset();
    // The program's path is still readable, but the whole part after the folder count goes when
    // the drive figures are lacking.
    EXPECT_EQ(StatusMessageText(11, in, s, text, &r), "4 Files in Folder/");
    r.programPath.reset();
    EXPECT_EQ(StatusMessageText(11, in, s, text, &r), "4 Files in Folder/");
}

TEST(StatusMessage, TheOtherFolderFamilyNamesAProgramOfTheDefaultFolderByItsName) {
    foundation::SessionState s;
    s.gConnKind = 1;
    s.gCncFamily = "KR8eV";
    s.gCncType = "KR8eV";
    s.gPathNo = 2;
    StatusInputs in;
    FakeReader r;
    // The figures don't matter to this test; they only let the drive read succeed, since its
    // failure would drop the program name as well.
    r.drive = std::array<int32_t, 4>{1, 2, 3, 4};
    r.programPath = "//CNC_MEM/USER/PATH2/O0100";
    const std::string inDefault = StatusMessageText(11, in, s, text, &r);
    r.programPath = "//CNC_MEM/USER/LIB/O0100";
    const std::string elsewhere = StatusMessageText(11, in, s, text, &r);
    // Both cases rest on this folder: the first program lies directly in it, the second outside
    // it.
    ASSERT_EQ(foundation::modNcProg_GetDefaultNcFolder("KR8eV", 2), "//CNC_MEM/USER/PATH2/");
    // The two leading spaces matter: a full path would also contain "O0100 Selected", but with a
    // slash before it.
    EXPECT_NE(inDefault.find("  O0100 Selected"), std::string::npos) << inDefault;
    EXPECT_NE(elsewhere.find("//CNC_MEM/USER/LIB/O0100 Selected"), std::string::npos) << elsewhere;
}

TEST(ErrorMessage, EveryCodeHasItsTitleTextAndButtons) {
    const auto describe = [](int32_t n) { return "D" + std::to_string(n); };
    // Expected strings run the text number and the item together: "T4697" is text 469 followed by
    // item "7", and "T4480x4C" is text 448 followed by 76 in hexadecimal. Code 8204 splits its
    // item at "|"; without a bar the second line stays, with nothing after its label.
    struct Case {
        int32_t code;
        std::string item;
        std::string title, body;
        int32_t flags;
    } cases[] = {
        {8193, "7", "T447", "T457\r\rT4697", 48},
        {8194, "x", "T447", "T459", 48},
        {8195, "P", "T447", "T460\r\rT470P", 48},
        {8196, "db", "T450", "T461\r\rT449db", 48},
        {8197, "db", "T451", "T462\r\rT449db", 48},
        {8198, "db", "T452", "T462\r\rT449db", 48},
        {8199, "/f", "T453", "T458\r\rT471/f", 48},
        {8200, "/f", "T453", "D76\r\rT471/f", 48 | 5},
        {8201, "/f", "T454", "T464\r\rT471/f", 48},
        {8202, "/f", "T455", "T464\r\rT471/f", 48},
        {8203, "/f", "T447", "D76\r\rT471/f", 48},
        {8204, "a.db|b.tmp", "T456", "T463\r\rT449a.db\r\rT472b.tmp", 48 | 5},
        {8204, "a.db", "T456", "T463\r\rT449a.db\r\rT472", 48 | 5},
        {8205, "v", "T447", "T465\r\rD76\r\rT473v", 48},
        {8206, "e", "T447", "T466\r\rD76\r\rT473e", 48},
        {8207, "e", "T447", "T467\r\rD76\r\rT473e", 48},
        {8208, "e", "T447", "T468\r\rD76\r\rT473e", 48},
        {8209, "m", "T447", "T474\r\rm", 48},
        {8210, "3", "T447", "T475\rMcnNo=3", 48},
        {8448, "1", "T447", "T536\r\rT5391", 48},
        {8449, "9", "T447", "T537\r\rT5409", 48},
        {8450, "x", "T535", "T538", 48},
        {8192, "x", "T447", "T541\r\rT4480x4C", 48},
    };
    for (const Case& c : cases) {
        // The error number is 76 for every row, but it shows only where the body has "D76" or
        // "0x4C".
        const ErrorBox box = ErrorMessageBox(c.code, 76, c.item, text, describe);
        EXPECT_EQ(box.title, c.title) << c.code;
        EXPECT_EQ(box.text, c.body) << c.code;
        EXPECT_EQ(box.flags, c.flags) << c.code;
    }
}

// A data server lost on the line: the box's reason is the message file's words for what
// happened, in English the session's own, with the seconds of the time-out that ran out; in
// Japanese a text of its own. Where the session could not tell what happened, its words stand.
TEST(FtpLossReason, WhatHappenedInTheLanguageInUse) {
    const qel::test::TempDir data;
    foundation::test::installMessageFiles(data.path());
    foundation::Resource en, ja;
    ASSERT_TRUE(en.Initialize(1033, data.path(), "QelMain.exe"));
    ASSERT_TRUE(ja.Initialize(1041, data.path(), "QelMain.exe"));
    using F = ftp::FtpFailure;
    // OutOfStep is left out because its text carries the server's words; it has its own checks
    // below.
    for (F::Kind kind : {F::Refused, F::Unreachable, F::NoConnection, F::NotResolved, F::ConnectTimeout,
                         F::ReplyTimeout, F::Stalled, F::ListingTimeout, F::Closed, F::LoginRefused}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Every kind gets the 47 seconds, also those that are no time-out, so the check at the end
        // of the loop can prove that only the four timed kinds mention them. The session's own
        // words must not appear, since the kind is known.
        const ftp::FtpGate::Loss loss{true, "the session's words", {kind, 47}};
        EXPECT_EQ(FtpLossReason(loss, [&](int32_t n) { return en.LoadString(n); }),
                  ftp::failureText(loss.failure));
        const std::string japanese = FtpLossReason(loss, [&](int32_t n) { return ja.LoadString(n); });
        EXPECT_NE(japanese, ftp::failureText(loss.failure));
        // A "#" left over would be a slot that was not filled.
        EXPECT_EQ(japanese.find('#'), std::string::npos) << japanese;
        const bool timed = kind == F::ConnectTimeout || kind == F::ReplyTimeout || kind == F::Stalled ||
                           kind == F::ListingTimeout;
        EXPECT_EQ(japanese.find("47") != std::string::npos, timed) << japanese;
    }
    // Replies out of step: the server's words as they are, a "#" of theirs too.
    const std::string said = "550 #1: no such file.\r\n250 OK.";
    const ftp::FtpGate::Loss outOfStep{true, "the session's words", {F::OutOfStep, 0, said}};
    EXPECT_EQ(FtpLossReason(outOfStep, [&](int32_t n) { return en.LoadString(n); }),
              ftp::failureText(outOfStep.failure));
    const std::string japanese = FtpLossReason(outOfStep, [&](int32_t n) { return ja.LoadString(n); });
    EXPECT_NE(japanese, ftp::failureText(outOfStep.failure));
    EXPECT_EQ(japanese.substr(japanese.size() - said.size()), said) << japanese;
    // In the server's words the "#" stands at index 4, after "550 ". Finding the first "#" exactly
    // there shows that the message's own slot was replaced and that the one inside the inserted
    // words was not.
    EXPECT_EQ(japanese.find('#'), japanese.size() - said.size() + 4) << japanese;
    // An empty failure gives nothing to look up, so the reason passes through unchanged.
    const ftp::FtpGate::Loss untold{true, "The FTP library cannot be loaded.", {}};
    EXPECT_EQ(FtpLossReason(untold, [&](int32_t n) { return en.LoadString(n); }), untold.reason);
}

}  // namespace
}  // namespace qel::window
