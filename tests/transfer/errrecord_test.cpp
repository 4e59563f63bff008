/*
 * Exercises the error record: setters store names, codes and one slot per layer, Compose turns
 * them into the message, and GetLastErr writes the result into the caller's CommErrInfo. Most
 * tests compare complete English messages, so a changed resource text fails here. openEnglish
 * leaves the User slot at DeleteA with code 10, which explains the message start and the second
 * number in brackets. Kind 1 shows kind, user code, function, main, lib and sub code; the other
 * kinds leave out main and sub.
 */
#include "transfer_fixture.h"

#include "CErr.h"

#include "platform/syserr.h"

#include <cerrno>
#include <cstring>

using namespace qelcomm;
using qelcomm::test::NoticeCapture;
using qelcomm::test::TransferTest;
using qelcomm::test::validUtf8;

namespace {

class ErrRecordTest : public TransferTest {};

TEST_F(ErrRecordTest, GetLastErrWritesTheRecordFieldByField) {
    CErr e;
    openEnglish(e);
    e.SetCncName("//CNC_MEM/USER/PATH1/O12");
    e.SetPcName("/home/op/prog.nc");
    e.SetOutFileName("/tmp/out.txt");
    e.SetSlot(Layer::CLibCore, "DeleteA", 110);
    // Takes FuncCode from the slot of the layer named here, so that slot has to be set before. The
    // message is composed at once, without a separate Compose call.
    e.SetLibError(Layer::CLibCore, -3);

    CommErrInfo info;
    // Fills the record with a pattern so that untouched bytes can be told from written zeros.
    // Bytes 2 and 3 lie behind the 16-bit ErrKind and must keep it: the record is written field by
    // field, never cleared or copied as a block.
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(1, e.GetLastErr(&info));
    const auto* raw = reinterpret_cast<const unsigned char*>(&info);
    EXPECT_EQ(raw[2], 0xAA);
    EXPECT_EQ(raw[3], 0xAA);
    EXPECT_EQ(info.ErrKind, 3);
    EXPECT_EQ(info.UserFuncCode, 10);
    EXPECT_EQ(info.FuncCode, 110);
    EXPECT_EQ(info.MainCode, 0);
    EXPECT_EQ(info.LibCode, -3);
    EXPECT_EQ(info.SubCode, 0);
    EXPECT_STREQ(info.Message, "DeleteA:(Err.3.10.110.-3)Check whether the arguments are NULL");
    EXPECT_STREQ(info.PcName, "/home/op/prog.nc");
    EXPECT_STREQ(info.CncName, "//CNC_MEM/USER/PATH1/O12");
    EXPECT_STREQ(info.OutFileName, "/tmp/out.txt");

    // Full-width names stay NUL-terminated inside their fields.
    e.SetPcName(std::string(400, 'p'));
    e.SetCncName(std::string(400, 'c'));
    e.SetOutFileName(std::string(400, 'o'));
    // Filled again so that the lengths below depend on terminators written by this call and not on
    // zeros from the first one.
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(1, e.GetLastErr(&info));
    // From 400 characters the fields keep 259, 255 and 259, one less than their size of 260, 256
    // and 260 bytes.
    EXPECT_EQ(std::strlen(info.PcName), 259u);
    EXPECT_EQ(std::strlen(info.CncName), 255u);
    EXPECT_EQ(std::strlen(info.OutFileName), 259u);
    EXPECT_LE(std::strlen(info.Message), 255u);
}

TEST_F(ErrRecordTest, GetLastErrKeepsTheLowHalfOfTheKindOnly) {
    CErr e;
    // The record keeps 32 bits while the caller's field has 16: 0x12345 loses its upper half and
    // becomes 0x2345. -1 survives the cut, because 0xFFFF is still -1 as a signed 16-bit value.
    e.ErrKind = 0x12345;
    CommErrInfo info;
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(1, e.GetLastErr(&info));
    EXPECT_EQ(info.ErrKind, 0x2345);
    e.ErrKind = -1;
    ASSERT_EQ(1, e.GetLastErr(&info));
    EXPECT_EQ(info.ErrKind, -1);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&info)[2], 0xAA);
}

// The null pointer is itself recorded as an argument error under GetLastErr's own code 701 in the
// CErr slot. The message still starts with the user's function and code, since the User slot is
// untouched.
TEST_F(ErrRecordTest, GetLastErrWithNullRecordsArgumentError) {
    CErr e;
    openEnglish(e);
    EXPECT_EQ(0, e.GetLastErr(nullptr));
    EXPECT_EQ(e.ErrKind, 3);
    EXPECT_EQ(e.LibCode, -3);
    EXPECT_EQ(e.FuncCode, 701);
    EXPECT_EQ(e.Slot(Layer::CErr).Name, "GetLastErr");
    EXPECT_EQ(e.Message, "DeleteA:(Err.3.10.701.-3)Check whether the arguments are NULL");
}

TEST_F(ErrRecordTest, ComposeOfKindZeroIsTheNameAndAColon) {
    CErr e;
    openEnglish(e);
    // Compose returns the length of the message: seven letters and the colon. Without an error
    // there is no number group.
    EXPECT_EQ(e.Compose(), 8);
    EXPECT_EQ(e.Message, "DeleteA:");
}

// Kind-1 texts, chosen by return code, call and detail; set directly on the record.
struct CncCase {
    int32_t func, main, lib, sub;
    // Null when the expected text depends on the platform and has to be built in the loop.
    const char* kindText;
};

// The same return code can mean different things: 7 is a refused access code for function 204 but
// a prohibited operation for 201, and 5 of function 227 is split further by the detail in lib. A
// code with no text of its own, such as 18, is reported as an unknown status.
TEST_F(ErrRecordTest, KindOneTextsFollowReturnCodeCallAndDetail) {
    // Fetched through the same function the record uses, so the expected text follows the system
    // the test runs on.
    const std::string resetText = qel::systemErrorText(ECONNRESET);
    const CncCase cases[] = {
        {227, 5, 3, 0, "Check and correct the data"},
        {227, 5, 2, 0, "Specified file/folder name cannot be found (//CNC_MEM/...H1/FOLDER/O12345)"},
        {227, 5, 5, 0, "Specified file/folder is selected, or the folder is not vacant "
                       "(//CNC_MEM/...H1/FOLDER/O12345)"},
        {203, 11, 0, 0, "A path number (9) is incorrect"},
        {204, 7, 0, 0, "The access code was refused by the CNC.(Check the access code set for this "
                       "machine.)"},
        {201, 7, 0, 0, "Edit operation is prohibited"},
        {201, -15, 0, 0, "There is no library for the CNC series of the specified node "
                         "(127.0.0.1, 40001, 10)"},
        {201, -8, 0, 0, "Allocation of handle number is failed (127.0.0.1, 40001, 10)"},
        {202, -8, 0, 0, "Liberation from HANDLE failure(40000)"},
        {210, -4, 0, 0, "Return status (-4) is unknown"},
        {210, 18, 0, 0, "Return status (18) is unknown"},
        {210, -16, 4, ECONNRESET, nullptr},  // system text + node
        {201, -16, 0, 0, "Investigate CNC power supply, Ethernet cable and I/F board "
                         "(127.0.0.1, 40001, 10)"},
        {210, -17, 0, 0, "Data from Ethernet Board is incorrect (127.0.0.1, 40001, 10)"},
        {219, 5, 0, 0, "Program (77) is not found"},
        {219, 1, 0, 0, "This application is not customized for the program number 8 digits"},
        {229, 4, 0, 0, "Data type (1) or data size (2) is wrong"},
        {229, 3, 0, 0, "Request number (100) is wrong, or binary programs exist"},
        {240, 3, 0, 0, "The start data number (5) or the number of the deleting data (6) is wrong"},
        {211, 2, 0, 0, "Data size (6) is wrong"},
        {211, 17, 0, 0, "Specified parameter (3201) cannot be read because the data is protected"},
        {217, -2, 0, 0, "There is no data to read"},
        {214, 10, 0, 0, "Retry because the buffer is full"},
        {214, 5, 1, 0, "A character which is unavailable for CNC data is detected (prog.nc)"},
        {216, 5, 1, 0, "Program number (1, 9) is wrong"},
        {224, 13, 0, 0, "The execution at the CNC is rejected. Check the condition of execution. (1)"},
        {238, 5, 1, 0, "The format of file/folder name is wrong "
                       "(//CNC_MEM/...H1/FOLDER/O12345,NEWNAME)"},
        {238, 5, 4, 0, "The same file/folder name has already been registered(NEWNAME)"},
        {241, 5, 22, 0, "A pot number is incorrect"},
        {234, 5, 0, 0, "The specified drive name does not exist.(MEMCARD)"},
        {230, 12, 0, 0, "This function can be used only in EDIT/MEM mode"},
        {252, 5, 2, 0, "Check and correct the data"},
        {0, 0, 0, 0, "Normal termination"},
    };
    for (const CncCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.func) + "/" + std::to_string(c.main) + "/" +
                     std::to_string(c.lib));
        // A new record for each row, so no field of the previous case can slip into the text.
        CErr e;
        openEnglish(e);
        e.SetNodeAddress("127.0.0.1");
        e.TcpPortNo = 40001;
        e.TimeOut = 10;
        e.PathNo = 9;
        e.ProgNo = 77;
        e.DataType = 1;
        e.SizeKind = 2;
        e.RequestNo = 100;
        e.StartDataNo = 5;
        e.DataCount = 6;
        e.DataLength = 6;
        e.ParamNo = 3201;
        e.ProgNoFrom = 1;
        e.ProgNoTo = 9;
        e.Handle = 40000;
        e.SetPcName("prog.nc");
        // Has 34 characters, so messages quote the short form: the first 10, three dots and the
        // last 16, giving //CNC_MEM/...H1/FOLDER/O12345.
        e.SetCncName("//CNC_MEM/USER/PATH1/FOLDER/O12345");
        e.SetNewName("NEWNAME");
        e.SetDriveName("MEMCARD");
        e.SetSlot(Layer::Noxapi2, "call", c.func);
        // The codes are written straight into the record and not through a setter, so the message
        // has to be built by the explicit Compose below.
        e.ErrKind = 1;
        e.FuncCode = c.func;
        e.MainCode = c.main;
        e.LibCode = c.lib;
        e.SubCode = c.sub;
        e.Compose();
        // Only the row with the connection reset has no fixed text: there the system's wording is
        // followed by the node details.
        const std::string expected =
            c.kindText ? std::string(c.kindText) : resetText + "(127.0.0.1, 40001, 10)";
        const std::string suffix = "(Err.1.10." + std::to_string(c.func) + "." +
                                   std::to_string(c.main) + "." + std::to_string(c.lib) + "." +
                                   std::to_string(c.sub) + ")";
        EXPECT_EQ(e.Message, "DeleteA:" + suffix + expected);
    }
}

struct OtherCase {
    int32_t kind, api, lib;
    std::string kindText;
};

TEST_F(ErrRecordTest, SystemLibraryAndJobKindTexts) {
    // For kind 2 the function decides what is quoted: 301 adds the PC file, 306 the output file
    // and 309 nothing. Code 18 reads as no more files only for function 311; for 301 it is an
    // ordinary system error. Codes without a text, -20 in kind 3 and -99 in kind 100, leave
    // nothing behind the number group.
    const OtherCase cases[] = {
        {2, 301, ENOENT, qel::systemErrorText(ENOENT) + "(prog.nc)"},
        {2, 306, EACCES, qel::systemErrorText(EACCES) + "(result.txt)"},
        {2, 309, ETIMEDOUT, qel::systemErrorText(ETIMEDOUT)},
        {2, 311, 18, "There are no more files."},
        {2, 301, 18, qel::systemErrorText(18) + "(prog.nc)"},
        {3, 0, -40, "The lock of exclusive control failed"},
        {3, 0, -4, "A file/folder name is too long.(//CNC_MEM/USER/PATH1/O12)"},
        {3, 0, -10, "The max path number (11) is wrong."},
        {3, 0, -20, ""},
        {100, 0, -12, "The file is not overwritten (prog.nc)"},
        {100, 0, -1, "The asynchronous process was canceled"},
        {100, 0, -99, ""},
    };
    for (const OtherCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.lib));
        CErr e;
        openEnglish(e);
        e.SetPcName("prog.nc");
        e.SetCncName("//CNC_MEM/USER/PATH1/O12");
        e.SetOutFileName("result.txt");
        e.MaxPathNo = 11;
        e.SetSlot(Layer::CLibCore, "Op", 125);
        if (c.kind == 2) {
            // Goes before SetSystemError, which is given only the error code and has to find the
            // function code in the WinAPI slot.
            e.SetSlot(Layer::WinAPI, "Api", c.api);
            e.SetSystemError(c.lib);
        } else {
            e.SetLibError(Layer::CLibCore, c.lib, c.kind);
        }
        // Both slots are set for kind 2, but the function reported is the system call's. The other
        // kinds report the 125 of the CLibCore slot.
        const int32_t func = c.kind == 2 ? c.api : 125;
        EXPECT_EQ(e.FuncCode, func);
        EXPECT_EQ(e.Message, "DeleteA:(Err." + std::to_string(c.kind) + ".10." +
                                 std::to_string(func) + "." + std::to_string(c.lib) + ")" +
                                 c.kindText);
    }
}

TEST_F(ErrRecordTest, ShortForms) {
    const std::string ja40 = "プログラム番号一覧ファイル" + std::string("_x");  // 13 x 3 + 2 bytes
    ASSERT_EQ(ja40.size(), 41u);
    // 29 bytes is the longest name left as it is. The 40-byte name keeps 10 bytes in front and 16
    // at the end, and 10 + 3 + 16 gives 29 again.
    struct Case {
        std::string name, expected;
    } cases[] = {
        {std::string(29, 'a'), std::string(29, 'a')},
        {"0123456789abcdefghijklmnopqrstuvwxyzABCD", "0123456789...opqrstuvwxyzABCD"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CErr::ShortForm(c.name), c.expected);
    EXPECT_EQ(CErr::ShortForm(std::string(30, 'b')).size(), 29u);

    // Multi-byte names: each cut moves inward to a character boundary.
    const std::string s = CErr::ShortForm(ja40);
    EXPECT_TRUE(validUtf8(s));
    // The front cut at byte 10 falls inside the fourth character and moves back to 9. The tail
    // would begin at 41 - 16 = 25, inside a character, and moves on to 27. The result has 9 + 3 +
    // 14 = 26 bytes.
    EXPECT_EQ(s, "プログ...ファイル_x");
    EXPECT_LE(s.size(), 29u);

    CErr e;
    // The setter returns the length of the short form, 26 here, not that of the full name.
    EXPECT_EQ(e.SetCncName(ja40.c_str()), static_cast<int>(s.size()));
    EXPECT_EQ(e.CncNameShort, s);
    // A null name counts as empty and clears both the full and the short form left by the call
    // before.
    EXPECT_EQ(e.SetCncName(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(e.CncName, "");
    EXPECT_EQ(e.CncNameShort, "");
}

TEST_F(ErrRecordTest, JapaneseMessagesAreCutOnACharacterBoundary) {
    CErr e;
    ASSERT_EQ(1, e.SetResourceInfo(1041, langDir(), true, false));
    e.SetSlot(Layer::User, "RenameFileB", 33);
    std::string longName;
    while (longName.size() < 250) longName += "新";
    e.SetCncName("//CNC_MEM/USER/PATH1/O12");
    // Each character takes three bytes, so the name ends up with 84 of them, 252 bytes. It fits
    // its own field but overflows the message once the prefix is added.
    e.SetNewName(longName.c_str());
    EXPECT_LE(e.NewName.size(), 255u);
    EXPECT_TRUE(validUtf8(e.NewName));
    e.SetSlot(Layer::Noxapi2, "cnc_pdf_rename", 238);
    e.ErrKind = 1;
    e.FuncCode = 238;
    e.MainCode = 5;
    e.LibCode = 1;
    e.Compose();
    EXPECT_LE(e.Message.size(), 255u);
    // Cutting back to a character boundary costs at most two bytes of the 255. A shorter message
    // would mean that more than the broken character was dropped.
    EXPECT_GT(e.Message.size(), 250u);
    EXPECT_TRUE(validUtf8(e.Message));
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix alone.
    EXPECT_EQ(e.Message.rfind("RenameFileB:(Err.1.33.238.5.1.0)ファイル/フォルダ名の形式が正しくありません(", 0), 0u);
}

TEST_F(ErrRecordTest, UnknownExceptionQuotesTheOldCodesAndEveryLayer) {
    CErr e;
    openEnglish(e);
    e.SetSlot(Layer::CLibCore, "DeleteA", 110);
    e.SetSlot(Layer::Noxapi2, "cnc_delete", 219);
    e.ErrKind = 1;
    e.FuncCode = 219;
    e.MainCode = 5;
    e.LibCode = 2;
    e.SubCode = 3;
    // The codes set above move into the OldErr group before kind, function and lib code are
    // overwritten. The Func group gives the slot codes in layer order: 10 for User, 110 for
    // CLibCore, 219 for Noxapi2 in sixth place, and 0 for slots never set.
    e.SetUnknownException(555);
    EXPECT_EQ(e.ErrKind, -1);
    EXPECT_EQ(e.FuncCode, 555);
    EXPECT_EQ(e.LibCode, -1);
    EXPECT_EQ(e.Message,
              "Unknown exception(Err.-1.10.555.-1)(Func.10.110.0.0.0.219.0)(OldErr.1.10.219.5.2.3)");
}

TEST_F(ErrRecordTest, ResetClearsOnlyThePerCallFields) {
    CErr e;
    openEnglish(e);
    e.SetNodeAddress("10.0.0.1");
    e.TcpPortNo = 8193;
    e.TimeOut = 5;
    e.PathNo = 2;
    e.ProgNo = 12;
    e.Handle = 7;
    e.DebugReport = true;
    e.SetPcName("a");
    e.SetDriveName("CNC_MEM");
    e.SetNewName("n");
    e.SetLibError(Layer::User, -3);
    // Clears the error, the names, the handle, the slots and the debug flag. Address, port, path
    // and program number describe the connection and the request and have to survive, so a caller
    // that reuses the record must overwrite them itself.
    e.Reset();
    EXPECT_EQ(e.ErrKind, 0);
    EXPECT_EQ(e.LibCode, 0);
    EXPECT_EQ(e.Message, "");
    EXPECT_EQ(e.PcName, "");
    EXPECT_EQ(e.PcNameShort, "");
    EXPECT_EQ(e.DriveName, "");
    EXPECT_EQ(e.NewName, "");
    EXPECT_EQ(e.Handle, 0);
    EXPECT_FALSE(e.DebugReport);
    EXPECT_EQ(e.Slot(Layer::User).Name, "");
    EXPECT_EQ(e.Slot(Layer::User).Code, 0);
    EXPECT_EQ(e.NodeAddress, "10.0.0.1");
    EXPECT_EQ(e.TcpPortNo, 8193);
    EXPECT_EQ(e.PathNo, 2);
    EXPECT_EQ(e.ProgNo, 12);

    // An unused record has -1 in these fields, which tells a value never set from a real 0.
    CErr fresh;
    EXPECT_EQ(fresh.TcpPortNo, -1);
    EXPECT_EQ(fresh.TimeOut, -1);
    EXPECT_EQ(fresh.PathNo, -1);
}

TEST_F(ErrRecordTest, DebugReportListsTheLayersOnlyWhenEnabled) {
    NoticeCapture capture;
    CErr e;
    openEnglish(e);
    e.SetSlot(Layer::CLibCore, "DeleteA", 110);
    e.SetSlot(Layer::Noxapi2, "cnc_delete", 219);
    e.SetLibError(Layer::CLibCore, -3);
    // With an error recorded but the flag off, no notice may appear. The second call differs only
    // in the flag.
    e.CheckException();
    EXPECT_TRUE(capture.notices.empty());
    e.DebugReport = true;
    e.CheckException();
    ASSERT_EQ(capture.notices.size(), 1u);
    EXPECT_EQ(capture.notices[0].first, "CheckException");
    // One line per layer that has a name, from the outermost inwards, then the message. DeleteA
    // appears twice because openEnglish set it for User and this test for CLibCore; layers without
    // a name are skipped.
    EXPECT_EQ(capture.notices[0].second,
              "User DeleteA\nCLibCore DeleteA\nNoxapi2 cnc_delete\n" + e.Message);
}

TEST_F(ErrRecordTest, SlotNamesAreCutTo31Bytes) {
    CErr e;
    e.SetSlot(Layer::User, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 5);
    // 26 letters and five digits make the 31 bytes.
    EXPECT_EQ(e.Slot(Layer::User).Name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    // SetSlot also makes its code the current function code.
    EXPECT_EQ(e.CurFuncCode, 5);
}

}  // namespace
