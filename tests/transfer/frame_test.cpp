// The export frame and the exports it defines itself, called as C functions (the process
// engine) or on an engine of the test's own.
#include "engine_fixture.h"

#include "QelComm.h"

#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <stdexcept>
#include <string>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

// Each test starts with the process engine initialised for language 1033, so the `::` exports can
// build their English messages. A test that needs an engine it can damage or configure makes its
// own CLibCore and leaves the process engine alone.
class FrameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const LangInitInfo info = langInit(1033, langDir());
        ASSERT_EQ(1, ::Initialize(&info));
    }

    // Reads the record through the export itself. That works as a plain look because GetErrInfo
    // does not clear the record, so a test may call this several times in a row and see the same
    // codes. A failed read marks the test as failed but still returns the blank record.
    static CommErrInfo lastError() {
        CommErrInfo info = blankInfo();
        EXPECT_EQ(1, ::GetErrInfo(&info));
        return info;
    }

    // Counts the "hello" entries the simulator has journalled. A test uses a count of 0 to prove
    // that a call was refused before it reached the CNC, which the error record alone cannot show.
    std::size_t connections() const {
        std::size_t n = 0;
        for (const auto& j : sim_.journal())
            if (j.call == "hello") ++n;
        return n;
    }
};

TEST_F(FrameTest, TheTableHoldsEveryExportOnceWithItsRecordedName) {
    std::set<std::string> names;
    std::set<int32_t> codes;
    for (const ExportRow& row : kExportTable) {
        EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
        // A row with code 0 is left out of the uniqueness check, so several rows may share it.
        // Every other code has to belong to one row.
        if (row.Code != 0) {
            EXPECT_TRUE(codes.insert(row.Code).second) << row.Name;
        }
    }
    // Each insert above was checked to be new, so the size of the set is also the number of rows.
    // Adding or removing an export means changing this number.
    EXPECT_EQ(names.size(), 50u);
    EXPECT_STREQ(ExportRowOf(ExportId::DownloadAEx).RecordedName, "DownloadAEX");
    EXPECT_STREQ(ExportRowOf(ExportId::DownloadBEx).RecordedName, "DownloadBEX");
    // Three different exports record the same name, so a recorded name cannot be used to find a
    // row again; the ExportId or the row's own Name does that.
    for (ExportId id : {ExportId::CheckMcdInsertInfo, ExportId::GetMcdFileInfo, ExportId::CheckMcdFileName})
        EXPECT_STREQ(ExportRowOf(id).RecordedName, "Checkmcdfile");
    EXPECT_EQ(ExportRowOf(ExportId::CheckFileNameB).RecordedName, nullptr);
    // If GetErrInfo cleared the record like other exports, it would wipe the very error its caller
    // asks for.
    EXPECT_FALSE(ClearsRecord(ExportRowOf(ExportId::GetErrInfo)));
    EXPECT_TRUE(SelectsProtocol(ExportRowOf(ExportId::AllcLibHndl)));
    EXPECT_TRUE(SelectsProtocol(ExportRowOf(ExportId::ReadParameter)));
    EXPECT_FALSE(SelectsProtocol(ExportRowOf(ExportId::CopyDataDirectoryA)));
    EXPECT_FALSE(SelectsProtocol(ExportRowOf(ExportId::SetCancel)));
}

// Success still leaves a trace: the codes and the message are empty, but UserFuncCode names the
// export that ran last, 83 after AllcLibHndl and 84 after FreeLibHndl. The loop reads twice to
// show that reading does not use the record up.
TEST_F(FrameTest, ASucceededExportLeavesAClearedRecordReadTwice) {
    uint16_t handle = 0;
    ASSERT_EQ(1, ::AllcLibHndl("127.0.0.1", port_, 5, &handle));
    EXPECT_NE(handle, 0);
    for (int i = 0; i < 2; ++i) {
        const CommErrInfo info = lastError();
        EXPECT_EQ(info.ErrKind, 0);
        EXPECT_EQ(info.UserFuncCode, 83);
        EXPECT_EQ(info.FuncCode, 0);
        EXPECT_EQ(info.MainCode, 0);
        EXPECT_EQ(info.LibCode, 0);
        EXPECT_EQ(info.SubCode, 0);
        EXPECT_STREQ(info.Message, "");
    }
    EXPECT_EQ(1, ::FreeLibHndl(handle));
    EXPECT_EQ(lastError().UserFuncCode, 84);
    // The simulator notices the end of a session in its own time, so the count is waited for
    // rather than compared at once.
    EXPECT_TRUE(sim_.waitForSessionCount(0, std::chrono::seconds(5)));
}

// A null pointer leaves GetErrInfo nowhere to write, so it replaces the stored record with an
// error of its own, which the next valid call returns. The bracket in a kind 3 message lists
// ErrKind, UserFuncCode, FuncCode and LibCode: 3, 99, 199 and -3 give (Err.3.99.199.-3).
TEST_F(FrameTest, GetErrInfoWithoutARecordRecordsItsOwnError) {
    EXPECT_EQ(0, ::GetErrInfo(nullptr));
    const CommErrInfo info = lastError();
    EXPECT_EQ(info.ErrKind, 3);
    EXPECT_EQ(info.LibCode, -3);
    EXPECT_EQ(info.UserFuncCode, 99);
    EXPECT_EQ(info.FuncCode, 199);
    EXPECT_EQ(info.MainCode, 0);
    EXPECT_EQ(info.SubCode, 0);
    EXPECT_STREQ(info.Message, "GetErrInfo:(Err.3.99.199.-3)Check whether the arguments are NULL");
}

TEST_F(FrameTest, AllcLibHndlRefusesNullArgumentsBeforeConnecting) {
    uint16_t handle = 0;
    struct Case {
        const char* node;
        uint16_t* handle;
    };
    // One argument is null at a time, so each check is proved by itself. Both cases must give the
    // same record, and the handle variable must keep its 0.
    for (const Case& c : {Case{"127.0.0.1", nullptr}, Case{nullptr, &handle}}) {
        EXPECT_EQ(0, ::AllcLibHndl(c.node, port_, 5, c.handle));
        const CommErrInfo info = lastError();
        EXPECT_EQ(info.ErrKind, 3);
        EXPECT_EQ(info.LibCode, -3);
        EXPECT_EQ(info.UserFuncCode, 83);
        EXPECT_EQ(info.FuncCode, 183);
        EXPECT_STREQ(info.Message, "AllcLibHndl:(Err.3.83.183.-3)Check whether the arguments are NULL");
    }
    EXPECT_EQ(connections(), 0u);
    EXPECT_EQ(handle, 0);
}

// The export takes 32 bits but a handle has 16, so the message quotes what is left after the cut:
// 0x12345 becomes 0x2345, printed as 9029, while 4321 fits and stays as it is. A kind 1 message
// has a longer bracket than kind 3, with MainCode -8 after the FuncCode and two more codes behind
// it.
TEST_F(FrameTest, FreeLibHndlOfAnUnknownHandleQuotesItsLow16Bits) {
    struct Case {
        int32_t given;
        int32_t quoted;
    };
    for (const Case& c : {Case{4321, 4321}, Case{0x12345, 0x2345}}) {
        EXPECT_EQ(0, ::FreeLibHndl(c.given));
        const CommErrInfo info = lastError();
        EXPECT_EQ(info.ErrKind, 1);
        EXPECT_EQ(info.UserFuncCode, 84);
        EXPECT_EQ(info.FuncCode, 202);
        EXPECT_EQ(info.MainCode, -8);
        EXPECT_EQ(std::string(info.Message),
                  "FreeLibHndl:(Err.1.84.202.-8.0.0)Liberation from HANDLE failure(" +
                      std::to_string(c.quoted) + ")");
    }
}

TEST_F(FrameTest, CheckFileNameBTouchesNothing) {
    // Puts a known error in the record first. With an empty record, an export that wrongly cleared
    // it would go unnoticed.
    EXPECT_EQ(0, ::GetErrInfo(nullptr));
    const CommErrInfo before = lastError();
    EXPECT_EQ(0, ::CheckFileNameB(1, 2));
    const CommErrInfo after = lastError();
    // Compares whole structs byte by byte, including what lies behind the end of the message, so
    // both copies have to start from the same blankInfo().
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
}

// The frame catches what its body throws and returns 0, so no exception crosses the C interface.
// The new record has ErrKind -1 and LibCode -1 and keeps FuncCode 219. The error that was there
// before survives in the message: OldErr.1.10.219.5.0.0 is the old ErrKind, UserFuncCode,
// FuncCode, MainCode, LibCode and SubCode.
TEST_F(FrameTest, AnExceptionAfterAKindOneErrorQuotesTheOldCodes) {
    CLibCore core;
    initEnglish(core);
    const CncConnInfo c = conn();
    const int32_t rc = ConnExportFrame(core, ExportId::DeleteA, c,
                                       [&](CLibCore& e, const CncConnRecord& rec) -> int32_t {
                                           EXPECT_STREQ(rec.NodeName, "127.0.0.1");
                                           EXPECT_EQ(rec.TcpPortNo, port_);
                                           EXPECT_EQ(rec.Handle, 0);
                                           CErr& err = e.Err();
                                           // Plays a CNC call that has failed and been recorded
                                           // just before the throw. The two slots set here supply
                                           // the 110 and the 219 in the Func part of the expected
                                           // message; its leading 10 is the export's own code.
                                           err.SetSlot(Layer::CLibCore, "DeleteA", 110);
                                           err.SetSlot(Layer::Noxapi2, "cnc_delete", 219);
                                           err.ErrKind = 1;
                                           err.FuncCode = 219;
                                           err.MainCode = 5;
                                           err.LibCode = 0;
                                           err.SubCode = 0;
                                           err.Compose();
                                           throw std::runtime_error("lost");
                                       });
    EXPECT_EQ(rc, 0);
    CommErrInfo info = blankInfo();
    ASSERT_EQ(1, core.GetErrInfo(&info));
    EXPECT_EQ(info.ErrKind, -1);
    EXPECT_EQ(info.UserFuncCode, 10);
    EXPECT_EQ(info.FuncCode, 219);
    EXPECT_EQ(info.MainCode, 0);
    EXPECT_EQ(info.LibCode, -1);
    EXPECT_EQ(info.SubCode, 0);
    EXPECT_STREQ(info.Message,
                 "Unknown exception(Err.-1.10.219.-1)(Func.10.110.0.0.0.219.0)(OldErr.1.10.219.5.0.0)");
    // The engine stays usable.
    EXPECT_EQ(0, core.GetErrInfo(nullptr));
    EXPECT_EQ(core.Err().ErrKind, 3);
}

TEST_F(FrameTest, OnlyProtocolOneIsSupported) {
    CLibCore core;
    initEnglish(core);
    // SetProtocol builds its message from the User slot, so the slot has to be filled first. The
    // name and the 10 set here come back in "DeleteA:(Err.3.10.601.-43)".
    core.Err().SetSlot(Layer::User, "DeleteA", 10);
    EXPECT_EQ(0, core.SetProtocol(2));
    EXPECT_EQ(core.Err().ErrKind, 3);
    EXPECT_EQ(core.Err().LibCode, -43);
    EXPECT_EQ(core.Err().FuncCode, 601);
    EXPECT_EQ(core.Err().Message, "DeleteA:(Err.3.10.601.-43)It is a protocol of the uncorrespondence");
    // A refused protocol creates no CNC object, so code that uses Cnc() has to check the result of
    // SetProtocol before it does.
    EXPECT_EQ(core.Cnc(), nullptr);
    EXPECT_EQ(1, core.SetProtocol(1));
    EXPECT_NE(core.Cnc(), nullptr);
}

// Builds the guard for a null node, a port nobody listens on, a path number that is refused and a
// good connection. Whatever the constructor's result, once the guard is gone the handle must be 0
// and the simulator must have no session left.
TEST_F(FrameTest, TheConnectionGuardDisconnectsOnEveryPath) {
    cncsim::Config config;
    config.access_code = "4711";
    sim_.configure(config);
    // Starting and stopping a second simulator yields a port number that was valid a moment ago
    // but has no listener now, so connecting to it fails.
    cncsim::Sim closed;
    const uint16_t closedPort = closed.start();
    closed.stop();
    // Makes sure the port would not survive a signed 16-bit field: 40000, for example, would turn
    // into -25536.
    ASSERT_GT(port_, 32767);  // ports above the signed 16-bit range connect
    struct Case {
        const char* node;
        uint16_t port;
        int16_t path;
        int result;
        int16_t kind;
        int32_t funcCode;
        // Holds LibCode for a kind 3 case and MainCode for the others, because the two kinds of
        // error put their reason in different fields. The comparison below picks the field by
        // kind.
        int32_t libOrMain;
    };
    const Case cases[] = {
        {nullptr, port_, 1, -2, 3, 102, -3},
        {"127.0.0.1;4711", closedPort, 1, 1, 1, 201, -16},
        {"127.0.0.1;4711", port_, 9, 2, 1, 203, 11},
        {"127.0.0.1;4711", port_, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CLibCore core;
        initEnglish(core);
        ASSERT_EQ(1, core.SetProtocol(1));
        core.Err().SetSlot(Layer::User, "Terminate", 2);
        // The null node case takes its FuncCode 102 from this slot, while failures further down
        // bring their own codes, 201 and 203.
        core.Err().SetSlot(Layer::CLibCore, "Terminate", 102);
        CncConnRecord rec;
        rec.NodeName = c.node;
        rec.TcpPortNo = c.port;
        rec.TimeOut = 5;
        rec.PathNo = c.path;
        {
            // The guard lives in this inner block so that its destructor has run before the handle
            // and the session count are checked below it.
            CncConnection conn(core, rec);
            EXPECT_EQ(conn.Result(), c.result);
            EXPECT_EQ(conn.Connected(), c.result == 0);
            EXPECT_EQ(core.Err().ErrKind, c.kind) << core.Err().Message;
            EXPECT_EQ(core.Err().FuncCode, c.funcCode);
            EXPECT_EQ(c.kind == 3 ? core.Err().LibCode : core.Err().MainCode, c.libOrMain);
            if (c.result == 0) {
                EXPECT_EQ(core.Cnc()->NodeName, "127.0.0.1");  // the address only
                EXPECT_EQ(core.Cnc()->TcpPortNo, port_);
                EXPECT_EQ(core.Cnc()->PathNo, 1);
                EXPECT_EQ(sim_.sessions().size(), 1u);
            }
        }
        EXPECT_EQ(core.Cnc()->Handle, 0);
        EXPECT_TRUE(sim_.waitForSessionCount(0, std::chrono::seconds(5)));
    }
}

// Unlike FrameTest, this fixture does not call Initialize, since that call is what its tests
// examine.
class InitializeTest : public EngineTest {
protected:
    // Reads back the language, folder and found flag that the job table received from Initialize.
    // Workers take their message language from the engine's settings, so these have to follow each
    // Initialize, even a failed one.
    LangResourceInfo tableSettings(CLibCore& core) {
        LangResourceInfo info;
        EXPECT_EQ(1, core.Jobs().GetResourceInfo(info, nullptr));
        return info;
    }
};

TEST_F(InitializeTest, MessageFilesAndTheirFallback) {
    const std::string only1033 = root() + "/only1033";
    const std::string none = root() + "/none";
    qel::test::makeDirs(only1033);
    qel::test::makeDirs(none);
    qel::test::writeFile(only1033 + "/QelComm.dll_1033.ini",
                         qel::test::readFile(langDir() + "/QelComm.dll_1033.ini"));
    struct Case {
        uint16_t language;
        std::string folder;
        int32_t result;
        uint16_t tableLanguage;
        bool tableFound;
        std::size_t notices;
    };
    // The requested language is tried first and 1033 second. 1041 with a folder that holds just
    // the 1033 file still succeeds, in language 1033. With neither file the result is 0, one
    // notice is issued, and the error quotes the language asked for, 1041, next to the path of the
    // last file tried, the 1033 one.
    const Case cases[] = {
        {1033, langDir(), 1, 1033, true, 0},
        {1041, langDir(), 1, 1041, true, 0},
        {1041, only1033, 1, 1033, true, 0},
        {1041, none, 0, 1033, false, 1},
    };
    for (const Case& c : cases) {
        CLibCore core;
        NoticeCapture notices;
        const LangInitInfo info = langInit(c.language, c.folder);
        EXPECT_EQ(c.result, core.Initialize(&info)) << c.folder;
        const LangResourceInfo table = tableSettings(core);
        EXPECT_EQ(table.Language, c.tableLanguage) << c.folder;
        EXPECT_EQ(table.Found, c.tableFound) << c.folder;
        EXPECT_EQ(table.Folder, c.folder);
        EXPECT_EQ(notices.notices.size(), c.notices);
        if (c.result == 0) {
            EXPECT_EQ(core.Err().ErrKind, 3);
            EXPECT_EQ(core.Err().LibCode, -13);
            EXPECT_NE(core.Err().Message.find("File not found.(Language=1041,Path=" + none +
                                              "/QelComm.dll_1033.ini)"),
                      std::string::npos)
                << core.Err().Message;
        }
    }
}

TEST_F(InitializeTest, TheExportRecordsItsNameAndRefusesNull) {
    EXPECT_EQ(0, ::Initialize(nullptr));
    CommErrInfo info = blankInfo();
    ASSERT_EQ(1, ::GetErrInfo(&info));
    EXPECT_EQ(info.ErrKind, 3);
    EXPECT_EQ(info.LibCode, -3);
    EXPECT_EQ(info.UserFuncCode, 1);
    EXPECT_EQ(info.FuncCode, 101);
}

TEST_F(InitializeTest, AFolderFieldWithoutNulIsReadNoFurtherThanItsBytes) {
    // The record ends right at a page that cannot be read.
    const long page = ::sysconf(_SC_PAGESIZE);
    void* mem = ::mmap(nullptr, static_cast<std::size_t>(page) * 2, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    // The second page loses all access, so reading a single byte beyond the record stops the test
    // with a fault instead of passing by luck.
    ASSERT_EQ(0, ::mprotect(static_cast<char*>(mem) + page, static_cast<std::size_t>(page), PROT_NONE));
    // The last byte of the record is the last byte of the readable page. The address is still
    // aligned, because a struct's size is a multiple of its alignment.
    auto* info = reinterpret_cast<LangInitInfo*>(static_cast<char*>(mem) + page - sizeof(LangInitInfo));
    info->LanguageId = 1033;
    std::memset(info->MsgFolder, 'f', sizeof info->MsgFolder);
    // A two-byte character across byte 259 is cut before it, not split.
    info->MsgFolder[258] = '\xC3';
    info->MsgFolder[259] = '\xA9';

    CLibCore core;
    NoticeCapture notices;
    EXPECT_EQ(0, core.Initialize(info));
    const LangResourceInfo table = tableSettings(core);
    // At most 259 bytes of the field are used. Bytes 0 to 258 would end in the lone lead byte
    // 0xC3, so that is dropped too and 258 letters remain. With plain letters in both places, as
    // in the second call below, all 259 are kept.
    EXPECT_EQ(table.Folder, std::string(258, 'f'));
    info->MsgFolder[258] = 'f';
    info->MsgFolder[259] = 'f';
    EXPECT_EQ(0, core.Initialize(info));
    EXPECT_EQ(tableSettings(core).Folder, std::string(259, 'f'));
    ::munmap(mem, static_cast<std::size_t>(page) * 2);
}

}  // namespace
