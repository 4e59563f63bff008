// Start and end of the transfer library, the connection arguments with the access code,
// and the one report form of a failed call.
#include "commtest/commfixture.h"

#include "vexcode.h"

#include <gtest/gtest.h>

#include <thread>

namespace qel::comm::test {
namespace {

using foundation::kPromptOk;

class BindingTest : public FakeCommTest {
protected:
    // Makes machine 1 use the access code stored as `stored`.
    void useCode(const std::string& stored) {
        ctx->gConfMcn->McnLkComm.IsUseAccessCode = 1;
        ctx->gConfMcn->McnLkComm.AccessCode = stored;
    }
};

// A folder of 259 characters and its terminator fill 260 bytes, the longest that passes. One
// character more, or a language number beyond 16 bits, is refused before the library is called.
TEST_F(BindingTest, InitializePassesTheFolderTerminatedAndRefusesWhatDoesNotFit) {
    const std::string folder259(259, 'f');
    ASSERT_TRUE(comm->QelComm_Initialize(1041, folder259));
    ASSERT_EQ(lib.callsOf("Initialize"), std::vector<std::string>{"Initialize(1041," + folder259 + ")"});
    // Index 259 is the byte just after the last 'f', so the longest folder still arrives
    // terminated.
    EXPECT_EQ(lib.lastInit.MsgFolder[259], '\0');
    EXPECT_EQ(comm->state().gCommLanguage, 1041);

    // A trailing blank is part of the folder's name, not padding.
    ASSERT_TRUE(comm->QelComm_Initialize(1033, "/data/Language "));
    EXPECT_EQ(lib.calls.back(), "Initialize(1033,/data/Language )");
    EXPECT_TRUE(log().empty());

    // Emptied so that the refusals below can be shown to reach the library with no call at all.
    lib.calls.clear();
    EXPECT_FALSE(comm->QelComm_Initialize(1033, std::string(260, 'f')));
    EXPECT_TRUE(lib.calls.empty());
    // 40000 is above 32767, the largest signed 16-bit value, so the conversion fails and the
    // report takes the UnknownError form with "Overflow".
    EXPECT_FALSE(comm->QelComm_Initialize(40000, "/data/Language"));
    EXPECT_TRUE(lib.callsOf("Initialize").empty());
    lib.fail("Initialize", {3, 0, 0, -2, "The message file was not found."});
    EXPECT_FALSE(comm->QelComm_Initialize(1033, "/nowhere"));

    // The lines belong to machine 0, because starting the library concerns no single machine. The
    // doubled backslash stands for the two characters \n, which keep a report of two lines on one
    // line of the log.
    const std::vector<LogLine> expected = {
        {0, "QelComm_Initialize(1033)\\nLanguage Folder length over flow"},
        {0, "QelComm_Initialize(40000) UnknownError\\nOverflow"},
        {0, "QelComm_Initialize(1033)\\nThe message file was not found."},
    };
    EXPECT_EQ(log(), expected);
    // Each of the three refusals brings up one box with only an OK button.
    ASSERT_EQ(prompt.requests().size(), 3u);
    for (const auto& r : prompt.requests()) EXPECT_EQ(r.flags, kPromptOk);
}

TEST_F(BindingTest, ASecondInitializeEmptiesTheCollectionsAndKeepsTheConnectionRecord) {
    const clsLanlinkParam* record = &*comm->state().gLanlinkParam;
    // Leftovers of an earlier session: a transfer and a kept handle, both under text keys. If they
    // outlived a new start, the wrappers would go on using numbers the library no longer knows.
    comm->state().gColAsyncTransId["21,1,1"] = 4;
    comm->state().gColLibHandle["1"] = 9;
    ASSERT_TRUE(comm->QelComm_Initialize(1033, languageFolder));
    EXPECT_TRUE(comm->state().gColAsyncTransId.empty());
    EXPECT_TRUE(comm->state().gColLibHandle.empty());
    ASSERT_TRUE(comm->state().gLanlinkParam);
    EXPECT_EQ(&*comm->state().gLanlinkParam, record);

    // The end drops the connection record as well, which a repeated start keeps.
    comm->QelComm_End();
    EXPECT_EQ(lib.calls.back(), "Terminate()");
    EXPECT_FALSE(comm->state().gLanlinkParam);
    EXPECT_TRUE(log().empty());
}

// The CNC library's check before each request is the wrappers' from the start of the transfer
// library to its end: it lets requests go until the program ends, and is taken back at the end,
// before the wrappers go.
TEST_F(BindingTest, TheCncLibrarysEndCheckLivesFromTheStartToTheEnd) {
    // The check is in place before the test makes a call of its own. It answers 0 while requests
    // may go and 1 once the program is ending.
    ASSERT_NE(direct.endCheck, nullptr);
    EXPECT_EQ(direct.endCheck(direct.endCheckContext), 0);
    // Asked on a thread of the transfer library's jobs too.
    int asked = -1;
    // The join comes before asked is read, so the two threads never touch it at the same time.
    std::thread([&] { asked = direct.endCheck(direct.endCheckContext); }).join();
    EXPECT_EQ(asked, 0);
    // stopCalls only turns the answer to 1. The check stays registered until QelComm_End, so
    // requests made in between are still told to stop.
    comm->stopCalls();
    EXPECT_EQ(direct.endCheck(direct.endCheckContext), 1);
    std::thread([&] { asked = direct.endCheck(direct.endCheckContext); }).join();
    EXPECT_EQ(asked, 1);
    comm->QelComm_End();
    EXPECT_EQ(direct.endCheck, nullptr);

    // A start after an end registers the check again. This time the wrappers are destroyed without
    // QelComm_End, and the destructor has to take the check back, or the CNC library would call
    // into a destroyed object.
    ASSERT_TRUE(comm->QelComm_Initialize(1033, languageFolder));
    ASSERT_NE(direct.endCheck, nullptr);
    comm.reset();
    EXPECT_EQ(direct.endCheck, nullptr);
}

// The node text is the host, a semicolon and the decoded code: "host" with the code 4711 gives
// "host;4711". The semicolon stays when there is no code. A code that can't be decoded stops the
// call before the library is reached.
TEST_F(BindingTest, TheNodeTextCarriesTheDecodedCodeOnlyDuringTheCall) {
    const std::string stored = *qel::vexcode::encode("4711");
    struct Case {
        const char* name;
        int32_t useCode;
        std::string stored;
        std::string node;  // what the library gets
        bool ok;
    } cases[] = {
        {"no code", 0, stored, "host;", true},
        {"flag with empty code", 1, "", "host;", true},
        {"flag with blanks only", 1, "   ", "host;", true},
        {"code", 1, stored, "host;4711", true},
        {"code with trailing blanks", 1, stored + "  ", "host;4711", true},
        {"undecodable", 1, "not an encoding!", "", false},
        {"too long to be one", 1, std::string(128, 'A'), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so calls, boxes and log are emptied first; otherwise the
        // exact comparisons below would see the case before.
        lib.calls.clear();
        prompt.clear();
        qel::test::writeFile(logPath, "");
        ctx->gConfMcn->McnLkComm.IsUseAccessCode = c.useCode;
        ctx->gConfMcn->McnLkComm.AccessCode = c.stored;
        const int32_t rc = comm->QelComm_DeleteA(1, 1, 12);
        if (c.ok) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(lib.calls, std::vector<std::string>{"DeleteA(" + c.node + ",8193,10,1,12)"});
            EXPECT_TRUE(log().empty());
            EXPECT_TRUE(prompt.requests().empty());
        } else {
            // The 720 line of the connection arguments, then the wrapper's own report.
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(lib.callsOf("DeleteA").empty());
            const std::vector<LogLine> lines = log();
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], (LogLine{1, "QelComm_GetMcnLkCommParam(1)\\n" + text(720)}));
            // The library was not called: its record holds no message.
            EXPECT_EQ(lines[1], (LogLine{1, "QelComm_DeleteA(1,1,12)"}));
            // Both lines of the failure come with a box of their own.
            EXPECT_EQ(prompt.requests().size(), 2u);
        }
        // Afterwards nothing holds the code.
        EXPECT_EQ(comm->state().gLanlinkParam->NodeName, "");
        // The plain code must not reach a report, whether the call went through or not.
        EXPECT_FALSE(logOrBoxHolds("4711"));
    }
}

// Ports use the unsigned range 1 to 65535. 32768 and 65535 would turn negative in a signed 16-bit
// value, so the library's call must still show them as given.
TEST_F(BindingTest, PortsOfSixteenBitsPassAndOthersAreAnOverflow) {
    for (int32_t port : {32768, 65535, 1}) {
        lib.calls.clear();
        ctx->gConfMcn->McnLkComm.TcpPortNo = port;
        EXPECT_EQ(comm->QelComm_DeleteA(1, 1, 12), 1);
        EXPECT_EQ(lib.calls, std::vector<std::string>{"DeleteA(host;," + std::to_string(port) + ",10,1,12)"});
    }
    EXPECT_TRUE(log().empty());
    // 0 fits in sixteen bits but is refused in the same form as 70000 and -1.
    for (int32_t port : {0, 70000, -1}) {
        SCOPED_TRACE(port);
        qel::test::writeFile(logPath, "");
        lib.calls.clear();
        ctx->gConfMcn->McnLkComm.TcpPortNo = port;
        EXPECT_EQ(comm->QelComm_DeleteA(1, 1, 12), 0);
        EXPECT_TRUE(lib.callsOf("DeleteA").empty());
        const std::vector<LogLine> lines = log();
        // The connection arguments report the cause, then the wrapper adds its own line, which has
        // no message because the library was never asked.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], (LogLine{1, "QelComm_GetMcnLkCommParam(1) UnknownError\\nOverflow"}));
        EXPECT_EQ(lines[1], (LogLine{1, "QelComm_DeleteA(1,1,12)"}));
    }
}

// The path number is a signed 16-bit value, so 40000 is refused although it would pass as a port.
// The wrapper itself fails here, which gives one line instead of the two of a bad port.
TEST_F(BindingTest, APathNumberOutsideSixteenBitsIsReportedAsAnOverflow) {
    EXPECT_EQ(comm->QelComm_DeleteB(1, 40000, "//CNC_MEM/O1", 1), 0);
    EXPECT_TRUE(lib.callsOf("DeleteB").empty());
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_DeleteB(1,40000,//CNC_MEM/O1,1) UnknownError\\nOverflow"}}));
}

TEST_F(BindingTest, AFailureIsReportedOnceWithTheLibraryMessageAndASuccessNotAtAll) {
    // The scripted failure is used up by one call: the next DeleteB succeeds.
    lib.fail("DeleteB", {1, 0, 5, 0, "The file does not exist."});
    EXPECT_EQ(comm->QelComm_DeleteB(1, 1, "//CF_BIN/A", 1), 0);
    // The message is fetched with GetErrInfo after the failed call. The library is given the card
    // as MEMCARD, while the report keeps the caller's CF_BIN.
    EXPECT_EQ(lib.calls, std::vector<std::string>({"DeleteB(host;,8193,10,1,//MEMCARD/A,1)", "GetErrInfo()"}));
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_DeleteB(1,1,//CF_BIN/A,1)\\nThe file does not exist."}}));
    ASSERT_EQ(prompt.requests().size(), 1u);
    // The box breaks the line with CR LF where the log has the characters \n.
    EXPECT_EQ(prompt.requests()[0].text, "QelComm_DeleteB(1,1,//CF_BIN/A,1)\r\nThe file does not exist.");
    EXPECT_EQ(prompt.requests()[0].flags, kPromptOk);

    EXPECT_EQ(comm->QelComm_DeleteB(1, 1, "//CNC_MEM/USER/O1", 1), 1);
    // Still the one line and the one box of the failure before.
    EXPECT_EQ(log().size(), 1u);
    EXPECT_EQ(prompt.requests().size(), 1u);
}

TEST_F(BindingTest, TextHelpers) {
    // Everything from the semicolon on is cut, so a node text can be shown without its code. With
    // no semicolon the text comes back whole.
    EXPECT_EQ(comm->QelCommLib_CutAccessCode("192.168.7.3;4711"), "192.168.7.3");
    EXPECT_EQ(comm->QelCommLib_CutAccessCode("192.168.7.3"), "192.168.7.3");
    EXPECT_EQ(comm->QelCommLib_CutAccessCode(";4711"), "");
    // The length 9 is given because a plain literal would end at the NUL: four characters, the NUL
    // and four more.
    EXPECT_EQ(QelCommLib::QelCommLib_CutAtNull(std::string("O100\0junk", 9)), "O100");
    EXPECT_EQ(QelCommLib::QelCommLib_CutAtNull("O100"), "O100");
    EXPECT_EQ(QelCommLib::QelCommLib_CutAtNull(""), "");
}

// The binding of the real files: a missing library or export is the caller's run-time error.
class BindingFileTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        setMachine("host", 8193);
    }
    // Each run builds new wrappers over the given library and makes one call that has to fail.
    void run(DlTransferLibrary& library) {
        ScriptedEventPump pump;
        FakeCncDirect direct;
        comm = std::make_unique<QelCommLib>(*ctx, session, library, pump, direct, decoder);
        // The record is made by hand because QelComm_Initialize would call the library, and the
        // failure would then show there instead of in DeleteA.
        comm->state().gLanlinkParam.emplace();
        EXPECT_EQ(comm->QelComm_DeleteA(1, 1, 12), 0);
    }
};

TEST_F(BindingFileTest, AMissingLibraryOrExportIsReportedInTheUnknownErrorForm) {
    // Building the object succeeds even without the file; the error comes with the first call.
    DlTransferLibrary missing("libQelCommMissing.so");
    run(missing);
    DlTransferLibrary other("libVexcode.so");  // a library without the transfer exports
    run(other);
    const std::vector<LogLine> lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].mcn, 1);
    // A prefix comparison: the text after the file name is left open.
    EXPECT_EQ(lines[0].text.rfind("QelComm_DeleteA(1,1,12) UnknownError\\nFile not found: libQelCommMissing.so", 0),
              0u)
        << lines[0].text;
    EXPECT_EQ(lines[1].text, "QelComm_DeleteA(1,1,12) UnknownError\\nCan't find DLL entry point DeleteA in libVexcode.so");
    EXPECT_EQ(prompt.requests().size(), 2u);
}

}  // namespace
}  // namespace qel::comm::test
