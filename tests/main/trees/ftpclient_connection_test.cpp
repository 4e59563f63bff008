// The FTP client's creation, connection, status handling, progress throttle and log writer.
#include "ftp/statuscallback.h"
#include "ftpfixture.h"

#include "foundation/busycue.h"
#include "foundation/scruty.h"

#include <functional>


namespace qel::trees::test {
namespace {

using qel::test::FtpServerOptions;
using qel::test::writeFile;

// Matches whole lines only, so text that is merely part of a longer log line is not counted.
std::size_t countOf(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

TEST_F(FtpClientTest, NewClientHasItsDefaultsAndLogsItsStartOnce) {
    clsFtpClient& c = newClient();
    EXPECT_EQ(c.Port(), 21);
    EXPECT_EQ(c.TransferType(), clsFtpClient::kTransferBinary);
    EXPECT_TRUE(c.Exists());
    EXPECT_TRUE(c.Reload());
    EXPECT_EQ(c.FtpFlags(), 0);
    EXPECT_FALSE(c.IsConnect());
    EXPECT_TRUE(c.LogEnabled());
    // Called with an argument the member stores, called without one it reads back; CurrentDir and
    // Port follow the same pattern.
    c.FtpFlags(0x08000000);
    EXPECT_EQ(c.FtpFlags(), 0x08000000);
    EXPECT_EQ(countOf(logTexts(), "======= FtpClient Initialize ========"), 1u);

    // Without the FTP log object nothing is logged, and nothing fails.
    ctx.gLogFtp->CloseLog();
    ctx.gLogFtp.reset();
    EXPECT_FALSE(newClient().LogEnabled());
}

TEST_F(FtpClientTest, ConnectLogsInOrSaysWhyNot) {
    // On a port above 32767, which the client takes as it is.
    FtpServerOptions high;
    // 32768 is the first value that a signed 16-bit number cannot hold, so a port kept in such a
    // type would turn negative on the way to the socket.
    high.portFrom = 32768;
    startServer(high);
    clsFtpClient& c = newClient();
    EXPECT_FALSE(c.Connect("", kUser, kPassword, 3));
    EXPECT_FALSE(logHas(">Connect:")) << "an empty server makes no attempt";

    // The refusal is the server's own, so its reply code comes back through CommResponse, and the
    // current folder stays empty because no login took place.
    EXPECT_FALSE(c.Connect("127.0.0.1", kUser, "wrong", 3));
    EXPECT_EQ(c.CommResponse().substr(0, 3), "530");
    EXPECT_EQ(c.CurrentDir(), "");

    // Guards the test's premise: on a lower port the connection below would succeed without
    // showing anything about large port numbers.
    ASSERT_GT(server->port(), 32767);
    ASSERT_TRUE(c.Connect("127.0.0.1", kUser, kPassword, 3)) << c.CommResponse();
    EXPECT_TRUE(logHas(">Connect: 127.0.0.1, " + std::to_string(server->port()) + ", qel"));
    EXPECT_EQ(c.CurrentDir(), "/");
    EXPECT_TRUE(prompt.requests().empty());

    // 70000 is beyond 65535, the highest TCP port, so this attempt must fail. The session opened
    // above is still up at this point, which is what lets the count of 0 below show that Connect
    // drops the old connection even when the new one cannot be made.
    c.Port(70000);
    EXPECT_FALSE(c.Connect("127.0.0.1", kUser, kPassword, 3));
    EXPECT_EQ(establishedTo(server->port()), 0) << "the old connection is closed first";
}

// Every call of the client on the server tells the busy cue what it waits for, so that the
// window can say it; none is a wait it cannot name.
TEST_F(FtpClientTest, EveryCallOnTheServerTellsTheCueWhatItWaitsFor) {
    using foundation::ServerWait;
    // Records each wait as a word, in call order. A wait reported without a reason is recorded
    // too, as "a plain wait", so it breaks the comparison with the expected list instead of
    // passing unseen.
    struct Cue : foundation::BusyCue {
        void blocking() override { said.push_back("a plain wait"); }
        void blockingOnServer(ServerWait what) override {
            // Indexed by the numeric value of ServerWait, so the order here must follow the
            // enumerators, and a new enumerator needs its word at the matching place.
            const char* names[] = {"connecting", "listing",  "downloading",    "uploading",
                                   "deleting",   "renaming", "creating folder", "disconnecting"};
            said.push_back(names[static_cast<int>(what)]);
        }
        void live() override {}
        void done() override {}
        std::vector<std::string> said;
    } cue;
    ctx.busy = &cue;
    writeFile(serverRoot + "/old.nc", "on the server");
    writeFile(pc + "up.nc", "from the PC");
    startServer();
    clsFtpClient& c = newClient();
    int64_t size = 0;
    int32_t attributes = 0, proc = 0, result = 0;
    bool exists = false;
    foundation::ScrDate created, written, accessed;
    // The rows run top to bottom on one client and build on each other: Connect comes first, /D is
    // created before it is removed, /up.nc is put, renamed to /up2.nc and then deleted under that
    // name, and DisConnect comes last. Moving a row can make a later one fail.
    const struct {
        const char* call;
        std::function<bool()> run;
        std::vector<std::string> said;
    } calls[] = {
        {"Connect", [&] { return c.Connect("127.0.0.1", kUser, kPassword, 3); }, {"connecting"}},
        {"CurrentDir", [&] { return !c.CurrentDir().empty(); }, {"listing"}},
        {"GetFileInfo2",
         [&] { return c.GetFileInfo2("/old.nc", size, attributes, created, written, accessed, true); },
         {"listing", "listing"}},  // its folder entered, then listed
        {"CreateDirectory", [&] { return c.CreateDirectory("/D"); }, {"creating folder"}},
        {"RemoveDirectory", [&] { return c.RemoveDirectory("/D"); }, {"deleting"}},
        {"PutFile", [&] { return c.PutFile(pc + "up.nc", "/up.nc"); }, {"downloading"}},
        {"GetFile", [&] { return c.GetFile("/old.nc", pc + "old.nc", 128, exists, true, 0, proc, result); },
         {"uploading"}},
        {"RenameFile", [&] { return c.RenameFile("/up.nc", "/up2.nc"); }, {"renaming"}},
        {"DeleteFile", [&] { return c.DeleteFile("/up2.nc"); }, {"deleting"}},
        {"DisConnect", [&] { return c.DisConnect(); }, {"disconnecting"}},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.call);
        // Emptied before each call so that the comparison covers the waits of this call alone, in
        // number as well as order: GetFileInfo2 must give two entries, the others one.
        cue.said.clear();
        EXPECT_TRUE(call.run()) << c.CommResponse();
        EXPECT_EQ(cue.said, call.said);
    }
    // The cue is a local object, so the context must let go of it before it is destroyed. The loop
    // above uses EXPECT, which carries on after a failure; an ASSERT there would return early and
    // leave a dangling pointer in ctx.busy.
    ctx.busy = nullptr;
}

TEST_F(FtpClientTest, ConnectWithoutUserLogsInAnonymously) {
    FtpServerOptions o;
    o.anonymous = true;
    startServer(o);
    clsFtpClient& c = newClient(true);
    ASSERT_TRUE(c.Connect("127.0.0.1", "", "", 4)) << c.CommResponse();
    const std::vector<std::string> lines = logTexts();
    // Ends right after the comma and blank because the user name is empty. The search below
    // compares whole lines, so any name written there would make it fail.
    const std::string head = ">Connect: 127.0.0.1, " + std::to_string(server->port()) + ", ";
    auto at = std::find(lines.begin(), lines.end(), head);
    ASSERT_NE(at, lines.end());
    // Checked before the next line is read, since at + 1 may be the end of the vector.
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ((at + 1)->substr(0, 3), "257") << "the server's reply follows";
}

TEST_F(FtpClientTest, ConnectWhileConnectedClosesTheOldConnectionFirst) {
    startServer();
    // Declared before the server that uses it as its root, so it is destroyed after that server.
    qel::test::TempDir otherRoot;
    FtpServerOptions otherOptions;
    otherOptions.root = otherRoot.path();
    otherOptions.user = kUser;
    otherOptions.password = kPassword;
    qel::test::FtpServer other(otherOptions);
    clsFtpClient& c = connected();
    EXPECT_EQ(establishedTo(server->port()), 1);
    // Sets the port for the next Connect. The session to the first server has to be closed by
    // Connect itself, as nothing here calls DisConnect in between.
    c.Port(other.port());
    ASSERT_TRUE(c.Connect("127.0.0.1", kUser, kPassword, 7));
    EXPECT_EQ(establishedTo(server->port()), 0);
    EXPECT_EQ(establishedTo(other.port()), 1);
    c.DisConnect();
    EXPECT_EQ(establishedTo(other.port()), 0);
    EXPECT_EQ(c.CurrentDir(), "");
}

TEST_F(FtpClientTest, ConnectGivesUpOnAListenerThatNeverGreets) {
    SilentListener listener;
    timeouts.connect = std::chrono::milliseconds(300);
    clsFtpClient& c = newClient();
    c.Port(listener.port());
    EXPECT_FALSE(c.Connect("127.0.0.1", kUser, kPassword, 1));
    EXPECT_FALSE(c.CommResponse().empty()) << "the log says why";
    // In plain words, the time-out that ran out named; the FTP library's own text is logged
    // beside it and goes no further.
    EXPECT_EQ(c.CommResponse(), "The connection to the server was not made within 1 s. [12002]");
    const std::vector<std::string> lines = logTexts();
    // rfind with position 0 can match only at the start of the line, so this finds the first line
    // that begins with the prefix.
    const auto library = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind(">FTP library: ", 0) == 0;
    });
    // Stops the test if there is no such line, because the iterator is dereferenced next.
    ASSERT_NE(library, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_GT(library->size(), std::string(">FTP library: ").size());
    EXPECT_TRUE(logHas("The connection to the server was not made within 1 s."));
    // A later failure of this side's own has no library text: none is logged for it.
    EXPECT_FALSE(c.Connect("no such host", kUser, kPassword, 1));
    EXPECT_EQ(c.CommResponse(), "The server name or port cannot be used. [87]");
    // The log now holds the lines of both failed attempts, so the expected count of 1 is the line
    // left by the first one.
    const std::vector<std::string> after = logTexts();
    EXPECT_EQ(
        std::count_if(after.begin(), after.end(),
                      [](const std::string& line) { return line.rfind(">FTP library: ", 0) == 0; }),
        1);
}

TEST_F(FtpClientTest, LongRepliesAreKeptWithoutABox) {
    // A 300-byte greeting and a folder whose PWD reply is longer than 256 bytes.
    FtpServerOptions o;
    // The doubled backslash puts a backslash and the letter n into the option, not a line break.
    o.banner = std::string(150, 'w') + "\\n" + std::string(150, 'v');
    startServer(o);
    // 1 + 150 + 1 + 150 = 302 characters, so a reply that quotes the whole path must be longer
    // than the 300 checked below.
    const std::string longFolder = "/" + std::string(150, 'a') + "/" + std::string(150, 'b');
    qel::test::makeDirs(serverRoot + longFolder);
    clsFtpClient& c = connected();
    c.CurrentDir(longFolder);
    EXPECT_EQ(c.CurrentDir(), longFolder);
    EXPECT_GT(c.CommResponse().size(), 300u);
    EXPECT_NE(c.CommResponse().find(longFolder), std::string::npos);
    EXPECT_TRUE(prompt.requests().empty());
}

// The parameter is handed to connected(): false runs the test in active mode, true in passive
// mode, as the names given at the instantiation say.
class TransferStatusTest : public FtpClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TransferStatusTest, StatusesOfAMegabyteGetAndPut) {
    startServer();
    const std::string data(1 << 20, 'x');
    qel::test::writeFile(serverRoot + "/in.bin", data);
    clsFtpClient& c = connected(GetParam());

    // Has to be set before GetFile, since the total shown in the progress report comes from here.
    // PutFile further down needs no such step.
    values.gFtpFileBytes = 1 << 20;  // the caller's part before a get
    bool exists = false;
    int32_t proc = 0, result = 0;
    ASSERT_TRUE(c.GetFile("/in.bin", pc + "in.bin", 128, exists, true, 0, proc, result)) << c.GetLastErrorMsg();
    EXPECT_EQ(observer.received, 1 << 20);
    EXPECT_GT(observer.receives, 0);
    EXPECT_EQ(observer.sends, 0);
    // The clock stands still: the first status reports at once, the others wait 200 ms.
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].second, 1 << 20);
    // Both counters are back at zero once the transfer is over, so the total has to be checked in
    // the recorded report and not in these values.
    EXPECT_EQ(values.gFtpTransBytes, 0);
    EXPECT_EQ(values.gFtpFileBytes, 0);

    // Counts and reports start afresh, so the checks below see the put alone.
    observer = {};
    sink.reports.clear();
    // Sends the file that GetFile has just written to the PC. The content check at the end of this
    // step therefore covers both directions, and the put depends on the get having worked.
    ASSERT_TRUE(c.PutFile(pc + "in.bin", "/out.bin")) << c.CommResponse();
    EXPECT_EQ(observer.sent, 1 << 20);
    EXPECT_EQ(observer.receives, 0);
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].second, 1 << 20) << "PutFile sets the file's size itself";
    EXPECT_EQ(qel::test::readFile(serverRoot + "/out.bin"), data);

    // A listing is received data too, but no transfer: no progress.
    observer = {};
    sink.reports.clear();
    c.EnumFile2();
    EXPECT_GT(observer.receives, 0);
    EXPECT_EQ(observer.sends, 0);
    EXPECT_TRUE(sink.reports.empty());
}

INSTANTIATE_TEST_SUITE_P(ActiveAndPassive, TransferStatusTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_F(FtpClientTest, ProgressIsThrottledTo200Milliseconds) {
    clsFtpClient& c = newClient();
    const uint32_t chunk = 100;
    // Calls the client directly, without the status routine. The information is the address of the
    // byte count and 4 is the size of that count, so each status reports 100 bytes.
    auto status = [&](uint32_t st) { c.InternetStatusCallBack(nullptr, 0, st, &chunk, 4); };

    // No transfer in progress: the events still come, nothing is counted or shown. The
    // first status comes the way a session sends it, through the status routine.
    ftp::modFtpClient_StatusCallback(nullptr, ftp::statusContext(&c), ftp::kStatusResponseReceived, &chunk, 4);
    EXPECT_EQ(observer.received, 100);
    status(ftp::kStatusRequestSent);
    EXPECT_EQ(observer.receives, 1);
    EXPECT_EQ(observer.sends, 1);
    EXPECT_EQ(values.gFtpTransBytes, 0);
    EXPECT_TRUE(sink.reports.empty());

    // Other statuses are not looked at.
    status(10);
    // The sum is still the one receive and one send from above: an unrelated status reaches
    // neither observer count.
    EXPECT_EQ(observer.receives + observer.sends, 2);

    // From here on a transfer counts as in progress; while this was zero, the same statuses left
    // gFtpTransBytes at 0.
    values.gFtpFileBytes = 5000;
    for (int i = 0; i < 10; ++i) {
        status(ftp::kStatusResponseReceived);
        // The clock moves on after the status, so the first one falls at 0 ms and the tenth at 450
        // ms.
        nowMs += 50;
    }
    EXPECT_EQ(values.gFtpTransBytes, 1000);
    // Statuses at 0, 50, ..., 450 ms: reports at 0 (at once), 200 and 400.
    const std::vector<std::pair<int64_t, int64_t>> expected = {{100, 5000}, {500, 5000}, {900, 5000}};
    EXPECT_EQ(sink.reports, expected);
}

// Filled by position in RecordingReceiver, so the order of the members must stay that of the
// callback's parameters, with calls last.
struct Recorded {
    ftp::FtpSession* handle = nullptr;
    uintptr_t context = 0;
    uint32_t status = 0;
    const void* info = nullptr;
    uint32_t length = 0;
    int calls = 0;
};

class RecordingReceiver : public ftp::StatusReceiver {
public:
    Recorded r;
    void InternetStatusCallBack(ftp::FtpSession* h, uintptr_t ctx, uint32_t st, const void* info,
                                uint32_t len) override {
        // r.calls + 1 is worked out before the assignment overwrites r, so the count goes on from
        // call to call while the other members hold the latest status.
        r = {h, ctx, st, info, len, r.calls + 1};
    }
};

TEST(StatusRoutine, HandsEveryStatusUnchangedToTheReceiverOfTheContext) {
    RecordingReceiver receiver;
    const uint32_t count = 42;
    // A made-up address that the test only compares and does not dereference; it shows that the
    // handle is passed through as it is.
    auto* handle = reinterpret_cast<ftp::FtpSession*>(0x1234);
    // A context of 0 stands for no receiver: the status is dropped, and the call must still return
    // normally.
    ftp::modFtpClient_StatusCallback(handle, 0, 41, &count, 4);
    EXPECT_EQ(receiver.r.calls, 0);
    const uintptr_t context = ftp::statusContext(&receiver);
    ftp::modFtpClient_StatusCallback(handle, context, 77, &count, 4);
    EXPECT_EQ(receiver.r.calls, 1);
    EXPECT_EQ(receiver.r.handle, handle);
    EXPECT_EQ(receiver.r.context, context);
    EXPECT_EQ(receiver.r.status, 77u);
    // Compares addresses, not contents: the receiver gets the caller's own pointer and no copy.
    EXPECT_EQ(receiver.r.info, &count);
    EXPECT_EQ(receiver.r.length, 4u);
}

TEST_F(FtpClientTest, LogWriterCutsLinesAndPieces) {
    clsErrorLog log;
    EXPECT_FALSE(log.Initialize(nullptr));
    log.WriteLog2("nothing happens without a log");
    ASSERT_TRUE(log.Initialize(ctx.gLogFtp.get()));
    log.Set_MachineNo(12);
    // Lines already in the log are skipped by this count, so the comparison below covers just what
    // this test writes.
    const std::size_t before = logTexts().size();

    std::string line130;
    for (int i = 0; i < 130; ++i) line130 += static_cast<char>('a' + i % 26);
    log.WriteLog2(line130);
    // CR LF ends a line, and empty lines are not written: this call gives two lines, the next one
    // none, and the one after it only "third".
    log.WriteLog2("first\r\nsecond\r\n");
    log.WriteLog2("");
    log.WriteLog2("\r\n\r\nthird");
    // 59 bytes, then a two-byte character that would be cut: it moves to the next piece.
    log.WriteLog2(std::string(59, 'j') + "\xC3\xA9" + "k");

    const std::vector<std::string> all = logTexts();
    const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
    // The limit is 60 bytes: 130 bytes give pieces of 60, 60 and 10. In the last text the two-byte
    // character takes bytes 60 and 61, so a cut at 60 would split it; the first piece ends at 59
    // and the next has 3 bytes.
    const std::vector<std::string> expected = {line130.substr(0, 60), line130.substr(60, 60), line130.substr(120),
                                               "first", "second", "third", std::string(59, 'j'), "\xC3\xA9k"};
    EXPECT_EQ(lines, expected);
    // The machine number is written to the file but is not part of the texts compared above. The
    // blank after 12 keeps a longer number such as 120 from matching.
    EXPECT_NE(qel::test::readFile(logPath).find("McnNo=12 "), std::string::npos);
}

TEST(LogWriterMessage, NumberInDecimalOrAsTheUserCode) {
    clsErrorLog log;
    log.UserMessage("Disk full", 0);
    // Replaces the number 0 given just before. The second number, 28, stays in the later messages,
    // as UserMessage changes only the text and the first number.
    log.SetError(foundation::RtError(61, "Disk full"), 28);
    EXPECT_EQ(log.Message(), "Disk full\r\n(61,28)QelMain");
    // A user code comes back as it was given.
    log.UserMessage("Refused", static_cast<int32_t>(0x80040001u));
    EXPECT_EQ(log.Message(), "Refused\r\n(0x80040001,28)QelMain");
    // An empty text keeps the earlier one, so "Refused" stays. An offset of 65534 above 0x7FFC0000
    // is still shown as the plain decimal offset.
    log.UserMessage("", static_cast<int32_t>(0x7FFC0000u + 65534));
    EXPECT_EQ(log.Message(), "Refused\r\n(65534,28)QelMain");
    // One higher, the offset is no longer taken out and the whole value appears in hexadecimal:
    // 0x7FFC0000 + 65535 = 0x7FFCFFFF. The two cases together fix the boundary.
    log.UserMessage("", static_cast<int32_t>(0x7FFC0000u + 65535));
    EXPECT_EQ(log.Message(), "Refused\r\n(0x7FFCFFFF,28)QelMain");
}

}  // namespace
}  // namespace qel::trees::test
