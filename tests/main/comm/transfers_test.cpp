// File and folder transfers: what reaches the library, how a failed job is classified and
// reported, the size lookup of an upload, and the memory card's text area.
#include "commtest/commfixture.h"

#include "foundation/ncprog.h"
#include "foundation/promptservice.h"

#include <gtest/gtest.h>

namespace qel::comm::test {
namespace {

using foundation::kPromptCritical;

// Google Test builds a new fixture for each test, so id, state and detail start at 0 there, but
// within one test they carry over from call to call.
class TransfersTest : public FakeCommTest {
protected:
    // These values come back in the recorded library calls, which end in 3,100 for a plain
    // download.
    const RetryInfo retry{3, 100};
    const UploadRetryInfo upRetry{0, 3, 100};
    int32_t id = 0, state = 0, detail = 0;

    // Both helpers fix the PC file as /pc/A.NC and leave their results in id, state and detail, so
    // a test varies little more than the CNC path.
    bool downloadB(const std::string& cncPath) {
        return comm->QelComm_DownloadFilePathExWaitB(1, 1, "/pc/A.NC", cncPath, id, state, detail, 0, retry);
    }
    bool uploadB(const std::string& cncPath, int32_t dataKind = 0) {
        return comm->QelComm_UploadFilePathExWaitB(1, 1, cncPath, "/pc/A.NC", id, state, detail, dataKind, upRetry);
    }
    // Has to run before a transfer to a //CF_TEXT/ path for it to be expected as DownloadMcdFile
    // or UploadMcdFile.
    void textArea() { foundation::modNcProg_SetMcdAreaKind(session, "//CF_TEXT/"); }
};

// The library gets a folder, not a file: what follows the last slash is dropped, so
// //CNC_MEM/USER/O1 becomes //CNC_MEM/USER/. The CF_BIN area is passed as MEMCARD, and an empty
// path as a single slash.
TEST_F(TransfersTest, TheDownloadGoesToTheFolderOfTheCncPath) {
    struct Case {
        const char* cncPath;
        const char* folder;
    } cases[] = {
        {"//CNC_MEM/USER/", "//CNC_MEM/USER/"},
        {"//CNC_MEM/USER/O1", "//CNC_MEM/USER/"},
        {"//CF_BIN/SUB/A.NC", "//MEMCARD/SUB/"},
        {"", "/"},
    };
    for (const Case& c : cases) {
        // The check below compares the complete list of DownloadBEx calls with one entry, so calls
        // of the previous case must be gone.
        lib.calls.clear();
        EXPECT_TRUE(downloadB(c.cncPath)) << c.cncPath;
        EXPECT_EQ(lib.callsOf("DownloadBEx"),
                  std::vector<std::string>{std::string("DownloadBEx(host;,8193,10,1,0,/pc/A.NC,") + c.folder + ",3,100)"});
    }
    EXPECT_TRUE(log().empty());
}

// Each case scripts a job whose poll fails, then checks how the error record is turned into
// detail. A cancel gives kDetailCanceled and an existing PC file -12, both logged with a marker
// but without a box. Other errors give -1, no marker and one box. The last case shows that kind
// 100 alone does not mean an existing file: with code -5 it is an ordinary failure.
TEST_F(TransfersTest, EndsOfAFailedJobAreClassifiedAndOnlyRealFailuresShown) {
    struct Case {
        const char* name;
        bool upload;
        FakeError error;
        int32_t detail;
        const char* marker;
        bool box;
    } cases[] = {
        {"download cancelled", false, FakeError::canceled(), kDetailCanceled, " (Canceled) ", false},
        {"download failed", false, {1, 0, -16, 0, "Socket error"}, -1, "", true},
        {"upload cancelled", true, FakeError::canceled(), kDetailCanceled, " (Canceled) ", false},
        {"upload onto an existing file", true, FakeError::pcFileExists(), -12, " (File Exist) ", false},
        {"upload of kind 100, other code", true, {100, 0, 0, -5, "Other"}, -1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log and prompt are compared whole for each case, so both are emptied first.
        qel::test::writeFile(logPath, "");
        prompt.clear();
        lib.scriptJob({FakePoll::failed(c.error)});
        const bool ok = c.upload ? uploadB("//CNC_MEM/USER/O1") : downloadB("//CNC_MEM/USER/O1");
        EXPECT_FALSE(ok);
        EXPECT_EQ(state, 2);
        EXPECT_EQ(detail, c.detail);
        const std::string logName = c.upload ? "QelComm_UploadFilePathExWaitB(1,1,//CNC_MEM/USER/O1,/pc/A.NC)"
                                             : "QelComm_DownloadFilePathExWaitB(1,1,/pc/A.NC,//CNC_MEM/USER/O1)";
        const std::string direction = c.upload ? " - [//CNC_MEM/USER/O1]->[/pc/A.NC]" : " - [/pc/A.NC]->[//CNC_MEM/USER/O1]";
        // The log holds a backslash and an n as two characters, not a line break, between the call
        // and the message. The second line names the source first, so the paths swap between
        // upload and download.
        EXPECT_EQ(log(), std::vector<LogLine>({{1, logName + c.marker + "\\n" + c.error.message}, {1, direction}}));
        EXPECT_EQ(prompt.requests().size(), c.box ? 1u : 0u);
        // The job record was used: the library's own record was not fetched.
        EXPECT_TRUE(lib.callsOf("GetErrInfo").empty());
    }
}

// Here the library refuses to start the job, so no job fails later: id and detail are 0, the code
// -3 of the record is not handed out in detail, and the result is never polled.
TEST_F(TransfersTest, ARefusedStartReportsTheLibraryRecord) {
    lib.fail("UploadAEx", {3, 0, 0, -3, "A pointer argument is missing."});
    EXPECT_FALSE(comm->QelComm_UploadFilePathExWaitA(1, 2, 12, "/pc/O12.nc", id, state, detail, 0, upRetry));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(detail, 0);
    // The path number appears twice in this routine's log name.
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_UploadFilePathExWaitA(1,2,2,12,/pc/O12.nc)\\nA pointer "
                                               "argument is missing."},
                                           {1, " - [/pc/O12.nc]"}}));
    EXPECT_EQ(prompt.requests().size(), 1u);
    EXPECT_TRUE(lib.callsOf("GetFileTransResult").empty());
}

// The progress total is the listed size when the name matches, otherwise the one the poll reports.
// O2 is listed with 3072, so that wins over the polled 500, while O9 is not listed and shows 500.
TEST_F(TransfersTest, TheUploadTotalComesFromTheLastListing) {
    RecordingSink sink;
    // Declared after the sink, the registration is destroyed before it, so the progress list never
    // holds a sink that is gone.
    ProgressSinks::Scope registered(comm->state().progress, sink);
    comm->state().gCncFileSizes = {{1024, "O1"}, {3072, "O2"}, {}};
    struct Case {
        const char* cncPath;
        int32_t dataKind;
        int64_t total;
    } cases[] = {
        {"//CNC_MEM/USER/O2", 0, 3072},  // found
        {"//CNC_MEM/USER/o2", 0, 500},   // names are compared exactly
        {"//CNC_MEM/USER/O9", 0, 500},   // missing
        {"//CNC_MEM/USER/O2", 1, 500},   // a data kind is not looked up
    };
    for (const Case& c : cases) {
        sink.reports.clear();
        lib.scriptJob({FakePoll::ended(100, 500)});
        EXPECT_TRUE(uploadB(c.cncPath, c.dataKind));
        ASSERT_EQ(sink.reports.size(), 1u) << c.cncPath;
        EXPECT_EQ(sink.reports[0].second, c.total) << c.cncPath;
        // The size found for one upload must not reach the next: after the 3072 of the first case,
        // the second has to report 500.
        EXPECT_EQ(comm->state().gUploadFileBytes, 0);
    }
    // An empty table has nothing to find.
    comm->state().gCncFileSizes.clear();
    sink.reports.clear();
    lib.scriptJob({FakePoll::ended(100, 500)});
    EXPECT_TRUE(uploadB("//CNC_MEM/USER/O2"));
    EXPECT_EQ(sink.reports[0].second, 500);
}

TEST_F(TransfersTest, TheCardTextAreaUsesTheCardJobsAndNeverDeletesACardFile) {
    textArea();
    // A download to the card replaces nothing: the job gets overwrite 0 with the retry values.
    EXPECT_TRUE(downloadB("//CF_TEXT/PROG1"));
    // The card job gets the bare name PROG1, without the //CF_TEXT/ prefix that the caller's path
    // has.
    EXPECT_EQ(lib.callsOf("DownloadMcdFile"),
              std::vector<std::string>{"DownloadMcdFile(host;,8193,10,1,0,/pc/A.NC,PROG1,3,100,0)"});

    // Cancelled: no box, no delete.
    lib.scriptJob({FakePoll::failed(FakeError::canceled())});
    EXPECT_FALSE(downloadB("//CF_TEXT/PROG1"));
    EXPECT_EQ(detail, kDetailCanceled);
    EXPECT_TRUE(prompt.requests().empty());

    // Failed: the card box (error icon, "Download Program"), then the report; no delete, and the
    // job's own record is what is reported.
    lib.scriptJob({FakePoll::failed({1, 0, 13, 0, "The card is not ready."})});
    EXPECT_FALSE(downloadB("//CF_TEXT/PROG1"));
    EXPECT_EQ(detail, -1);
    // Stops the test when a request is missing, since both are read by index below: first the card
    // box, then the general report.
    ASSERT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(prompt.requests()[0].text, text(707));
    EXPECT_EQ(prompt.requests()[0].title, text(7));
    EXPECT_EQ(prompt.requests()[0].flags, kPromptCritical);
    // Unlike the log line, the box separates the call from the message with a real carriage return
    // and line feed.
    EXPECT_EQ(prompt.requests()[1].text,
              "QelComm_DownloadFilePathExWaitB(1,1,/pc/A.NC,//CF_TEXT/PROG1)\r\nThe card is not ready.");

    // The upload from the card: its own box also when the PC file exists, the report not.
    prompt.clear();
    lib.scriptJob({FakePoll::failed(FakeError::pcFileExists())});
    EXPECT_FALSE(uploadB("//CF_TEXT/PROG1"));
    EXPECT_EQ(lib.callsOf("UploadMcdFile"), std::vector<std::string>{"UploadMcdFile(host;,8193,10,1,0,/pc/A.NC,PROG1,0,3,100)"});
    EXPECT_EQ(detail, -12);
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, text(704));
    EXPECT_EQ(prompt.requests()[0].title, text(8));

    // Checked last, so it covers the successful, cancelled and failed downloads as well as the
    // upload.
    EXPECT_TRUE(lib.callsOf("DeleteMcdFile").empty());
    EXPECT_TRUE(lib.callsOf("CheckMcdFileName").empty());
}

// Calls the card routine directly, with the bare file name. State 3 counts as success and is left
// in state, with nothing logged or shown.
TEST_F(TransfersTest, TheCardDownloadRoutineCountsAnExistingFileAsDoneAndDeletesNothing) {
    const McdWriteOption option{0, 0, 1};
    lib.scriptJob({FakePoll{3}});
    EXPECT_TRUE(comm->QelComm_DownloadFilePathExWaitB_Mcd(1, 1, "/pc/A.NC", "PROG1", id, state, detail, 0, option));
    EXPECT_EQ(state, 3);
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(prompt.requests().empty());

    // This routine tells its failures apart in detail: 1 for a refused start and 2 for a failed
    // job, where the general download above gives -1 for a failed job. Both show two boxes, a
    // cancel none.
    struct Case {
        const char* name;
        bool refuse;
        FakePoll poll;
        int32_t detail;
        std::size_t boxes;
    } cases[] = {
        {"refused", true, {}, 1, 2},
        {"failed", false, FakePoll::failed({1, 0, 13, 0, "The card is not ready."}), 2, 2},
        {"cancelled", false, FakePoll::failed(FakeError::canceled()), kDetailCanceled, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.clear();
        qel::test::writeFile(logPath, "");
        // A refused start has no job to poll, so the empty poll of that case is not scripted.
        if (c.refuse) lib.fail("DownloadMcdFile");
        else lib.scriptJob({c.poll});
        EXPECT_FALSE(comm->QelComm_DownloadFilePathExWaitB_Mcd(1, 1, "/pc/A.NC", "PROG1", id, state, detail, 0, option));
        EXPECT_EQ(detail, c.detail);
        EXPECT_EQ(prompt.requests().size(), c.boxes);
        // A cancel suppresses the boxes only; its two log lines are still written.
        EXPECT_EQ(log().size(), 2u);
    }
    EXPECT_TRUE(lib.callsOf("CheckMcdFileName").empty());
    EXPECT_TRUE(lib.callsOf("DeleteMcdFile").empty());
}

// The folder path is mapped as for single files: CF_BIN becomes MEMCARD and CNC_MEM stays. Path
// number 2 arrives as the number after 10, and the leading 1 of info comes just before the result
// file.
TEST_F(TransfersTest, FolderTransfersPassTheMappedFolderAndTheResultFile) {
    const FolderTransferInfo info{1, 3, 100};
    EXPECT_TRUE(comm->QelComm_DownloadFolderExWaitB(1, 2, "//CF_BIN/JOBS/", "/pc/jobs", info, "/tmp/r.ini", id, state,
                                                   detail));
    EXPECT_TRUE(comm->QelComm_UploadFolderExWaitB(1, 2, "//CNC_MEM/USER/", "/pc", info, "/tmp/u.ini", id, state,
                                                 detail));
    // Compared before the failing download below, which would add a second DownloadFolderBEx call
    // to the list.
    EXPECT_EQ(lib.callsOf("DownloadFolderBEx"),
              std::vector<std::string>{"DownloadFolderBEx(host;,8193,10,2,//MEMCARD/JOBS/,/pc/jobs,1,/tmp/r.ini)"});
    EXPECT_EQ(lib.callsOf("UploadFolderBEx"),
              std::vector<std::string>{"UploadFolderBEx(host;,8193,10,2,//CNC_MEM/USER/,/pc,1,/tmp/u.ini)"});

    lib.scriptJob({FakePoll::failed({1, 0, 5, 0, "Data error"})});
    EXPECT_FALSE(comm->QelComm_DownloadFolderExWaitB(1, 2, "//CF_BIN/JOBS/", "/pc/jobs", info, "/tmp/r.ini", id,
                                                    state, detail));
    EXPECT_EQ(detail, -1);
    // The log keeps the caller's //CF_BIN/ path, not the mapped one the library received.
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_DownloadFolderExWaitB(1,2,//CF_BIN/JOBS/,/pc/jobs)\\nData error"},
                                           {1, " - [/pc/jobs]->[//CF_BIN/JOBS/]"}}));
}

// A TCP port of 0 counts as a missing argument and ends the call before the library is reached.
// The line with the routine's name then carries no message part, unlike the failures above.
TEST_F(TransfersTest, MissingConnectionArgumentsReportTheLastRecordWithoutFetchingIt) {
    ctx->gConfMcn->McnLkComm.TcpPortNo = 0;
    EXPECT_FALSE(comm->QelComm_DownloadFilePathExWaitA(1, 1, "/pc/O1.nc", id, state, detail, 0, retry));
    EXPECT_TRUE(lib.calls.empty());
    const std::vector<LogLine> lines = log();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], (LogLine{1, "QelComm_DownloadFilePathExWaitA(1,1,/pc/O1.nc)"}));
    EXPECT_EQ(lines[2], (LogLine{1, " - [/pc/O1.nc]"}));
}

}  // namespace
}  // namespace qel::comm::test
