// The diagnosis program's core: the command line, the handed-over secrets, the decoding, the
// history, the library check and the test runner.
#include "ethdiag/adapters.h"
#include "ethdiag/cmdline.h"
#include "ethdiag/decode.h"
#include "ethdiag/dllcheck.h"
#include "ethdiag/history.h"
#include "ethdiag/probecontext.h"
#include "ethdiag/runner.h"
#include "ethdiag/secrets.h"

#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/textcodec.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "testsupport/signalbarrage.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qel::ethdiag {
namespace {

using foundation::ScriptedResponder;

// Each test gets its own fixture, so prompt starts with no recorded boxes. It outlives the
// ProbeContext objects the tests build on it, which are locals of the test bodies.
class EthdiagCore : public qel::test::QelEnvTest {
protected:
    ScriptedResponder prompt;
};

// ---- command line ------------------------------------------------------------------------

struct ParseCase {
    std::vector<std::string> args;
    std::string target;
    std::string code;
    // The expected OptionMask, including the 32 that the test sets before parsing. /X adds to the
    // mask: 32 with /X 2 and then /X 1 gives 35.
    int32_t mask;
    // -1 means that no language mode is in force. The order of options matters: /LOCALEID after
    // /LANGID 0 puts the mode back to -1, while /LANGID 0 after /LOCALEID leaves it at 0.
    int32_t mode = -1;
    std::string user = "";
    std::string passwd = "";
    uint16_t tcpPort = 0;
    // The defaults here are what a context must still hold when an option is absent or its value
    // is ignored, so /FTP_PORT 0 is expected to leave 21.
    uint16_t ftpPort = 21;
    // A signed 16-bit count: 12 is taken, but 40000 is above 32767 and leaves the 0.
    int16_t pingCount = 0;
};

TEST_F(EthdiagCore, CommandLineTable) {
    // The last plain argument is split at its first semicolon only, so host;ab;c gives the target
    // host and the code ab;c. An unknown option such as /FOO leaves the target empty although host
    // follows, whereas a known option with a bad value is passed over and host is still found. An
    // option that takes a value takes whatever comes next: /UDP_PORT swallows /X, so the mask
    // stays 32.
    const std::vector<ParseCase> cases = {
        {{}, "", "", 32},
        {{"/x", "8", "host"}, "host", "", 40},
        {{"-X", "8", "host"}, "host", "", 40},
        {{"/X", "2", "/X", "1", "host"}, "host", "", 35},
        {{"/X", "8", "/TCP_PORT"}, "", "", 40},
        {{"/FOO", "1", "host"}, "", "", 32},
        {{"/X", "2", "host;"}, "host", "", 34},
        {{"/X", "2", ";1234"}, "", "1234", 34},
        {{"host;ab;c"}, "host", "ab;c", 32},
        {{"/LANGID", "0", "/LOCALEID", "1041", "host"}, "host", "", 32, -1},
        {{"/LOCALEID", "1041", "/LANGID", "0", "host"}, "host", "", 32, 0},
        {{"/LANGID", "7", "host"}, "host", "", 32, 7},
        {{"/PING_N", "0", "host"}, "host", "", 32},
        {{"/PING_N", "12", "host"}, "host", "", 32, -1, "", "", 0, 21, 12},
        // An empty password is a value of its own; the next option stays an option.
        {{"/FTP_PASSWD", "", "/LOCALEID", "1041", "host"}, "host", "", 32},
        {{"/FTP_USER", "a b", "/FTP_PASSWD", "enc pw", "host"}, "host", "", 32, -1, "a b", "enc pw"},
        {{"/TCP_PORT", "40000", "host"}, "host", "", 32, -1, "", "", 40000},
        {{"/FTP_PORT", "2121", "host"}, "host", "", 32, -1, "", "", 0, 2121},
        // Numbers out of range or not decimal are ignored; the walk goes on.
        {{"/TCP_PORT", "abc", "host"}, "host", "", 32},
        {{"/TCP_PORT", "65536", "/FTP_PORT", "0", "/X", "0x8", "host"}, "host", "", 32},
        {{"/PING_N", "40000", "host"}, "host", "", 32},
        {{"/UDP_PORT", "/X", "host"}, "host", "", 32},
        // A value may start with a marker; the option after it is read as usual.
        {{"/Q7SERVER_HOST", "-h", "/X", "4", "h2"}, "h2", "", 36},
    };
    for (const ParseCase& c : cases) {
        std::string shown;
        // The brackets make an empty argument visible in a failure message, as [].
        for (const auto& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        ProbeContext ctx(prompt);
        // Set before the parse to show that the options add to bits already there and do not
        // replace them.
        Form1_SetMaskBits(ctx, kOptHideServerTabs);
        Form1_ReadCommandLineOptions(ctx, c.args);
        EXPECT_EQ(ctx.mTarget, c.target);
        EXPECT_EQ(ctx.mAccessCodeArg, c.code);
        EXPECT_EQ(ctx.OptionMask, c.mask);
        EXPECT_EQ(ctx.gLanguageMode, c.mode);
        EXPECT_EQ(ctx.mFtpUser, c.user);
        EXPECT_EQ(ctx.mFtpPasswdArg, c.passwd);
        EXPECT_EQ(ctx.mTcpPort, c.tcpPort);
        EXPECT_EQ(ctx.mFtpPort, c.ftpPort);
        EXPECT_EQ(ctx.mPingCount, c.pingCount);
    }
}

TEST_F(EthdiagCore, LocaleIdReloadsTheMessageFile) {
    const std::string data = appData() + "/Varda/Qelport";
    qel::test::makeDirs(data + "/Language");
    // The locale number appears both in the file name and as the section name; key 0 is the
    // message number asked for below.
    qel::test::writeFile(data + "/Language/Ethprobe.exe_1041.ini", "[1041]\n0=J\n");
    ProbeContext ctx(prompt);
    // Must be set before the parse, because /LOCALEID loads the message file from this folder
    // while the arguments are being read.
    ctx.mCommonDataFolder = data;
    Form1_ReadCommandLineOptions(ctx, {"/LOCALEID", "1041", "host"});
    EXPECT_EQ(ctx.gLanguage, 1041);
    ASSERT_TRUE(ctx.gResource);
    EXPECT_EQ(ctx.text(0), "J");
    EXPECT_EQ(ctx.message(0, "E", "JP"), "J");
    // The mode decides before the loaded file does. With -1 the file's J was used; 0 picks the
    // last argument, the Japanese text, and another value such as 7 picks the first, the English
    // one.
    ctx.gLanguageMode = 0;
    EXPECT_EQ(ctx.message(0, "E", "JP"), "JP");
    ctx.gLanguageMode = 7;
    EXPECT_EQ(ctx.message(0, "E", "JP"), "E");
}

TEST(EthdiagSplit, RunsOfDelimitersAreOneSeparator) {
    // The old entry shows that the split replaces the vector's contents and does not append to
    // them.
    std::vector<std::string> parts{"old"};
    // Delimiters at either end give no empty parts, and different delimiters in a row, as in the
    // slash and blank after c, count as one run.
    EXPECT_EQ(Common_SplitString("  a  b\tc/ ", parts, " \t/"), 3);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Common_SplitString("   ", parts, " "), 0);
    EXPECT_TRUE(parts.empty());
    // The explicit length of 5 keeps the NUL and the cd behind it in the string; built from the
    // literal alone it would already end at ab.
    EXPECT_EQ(TrimNull(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(TrimNull("abc"), "abc");
}

TEST_F(EthdiagCore, MaskBits) {
    ProbeContext ctx(prompt);
    // Asking for no bits at all counts as set, even on a fresh context.
    EXPECT_TRUE(Form1_IsMaskBitSet(ctx, 0));
    Form1_SetMaskBits(ctx, 2 | 8);
    EXPECT_TRUE(Form1_IsMaskBitSet(ctx, 10));
    // All the bits asked for must be present: the mask is 10, so 42 fails for want of the 32.
    EXPECT_FALSE(Form1_IsMaskBitSet(ctx, 10 | 32));
    EXPECT_FALSE(Form1_IsOptionMask_HideQ7Test(ctx));
    Form1_SetMaskBits(ctx, 32);
    EXPECT_TRUE(Form1_IsOptionMask_HideQ7Test(ctx));
}

// ---- secrets and decoding ------------------------------------------------------------------

TEST_F(EthdiagCore, SecretsComeFromTheDescriptorAndReplaceTheCommandLine) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Covers a line ending in CR LF, a name the program does not know, and a name with an empty
    // value. It fits in the pipe's buffer, so writing it before anybody reads does not block.
    const std::string data = "ACCESS_CODE=enc1\r\nOTHER=x\nFTP_PASSWD=\n";
    ASSERT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fds[1]);
    ProbeContext ctx(prompt);
    Form1_ReadCommandLineOptions(ctx, {"/FTP_PASSWD", "cmdline", "/SECRETS_FD", std::to_string(fds[0]), "host;c"});
    // The command line's code is in place until the secrets are read, so the next check shows a
    // real replacement.
    EXPECT_EQ(ctx.mAccessCodeArg, "c");
    Form1_ReadSecrets(ctx);
    EXPECT_EQ(ctx.mAccessCodeArg, "enc1");
    // An empty value counts as given: it replaces the command line's password and does not fall
    // back to it.
    EXPECT_EQ(ctx.mFtpPasswdArg, "");
    // Read once and closed.
    EXPECT_EQ(ctx.mSecretsFd, -1);
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
}

TEST_F(EthdiagCore, SecretsFromAWriterThatNeverClosesAreReadForAWhileOnly) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string data = "FTP_PASSWD=p1\n";
    ASSERT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ProbeContext ctx(prompt);
    // Set directly, without a command line, since only the reading is under test.
    ctx.mSecretsFd = fds[0];
    // The write end stays open in this process, so end of file never comes and only the time limit
    // ends the read. The line that arrived before then still counts.
    Form1_ReadSecrets(ctx, std::chrono::milliseconds(20));
    EXPECT_EQ(ctx.mFtpPasswdArg, "p1");
    ::close(fds[1]);
}

TEST_F(EthdiagCore, OnlyAnInheritedPipeIsReadForSecrets) {
    const std::string data = "ACCESS_CODE=enc1\nFTP_PASSWD=enc2\n";
    const std::string file = work() + "/secrets.txt";
    qel::test::writeFile(file, data);
    // How a case shows that nothing was read: the file's offset, the data still waiting.
    enum class Unread { Nothing, Offset, Data };
    // Each case hands /SECRETS_FD a descriptor that must be refused, and says how to prove
    // afterwards that it was not touched.
    struct Case {
        const char* name;
        std::function<int(std::vector<int>& keep)> open;  // the descriptor named; keep: to close
        Unread unread;
    };
    const Case cases[] = {
        {"socket",
         [&](std::vector<int>& keep) {
             int sv[2];
             EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
             // Written at one end, the data waits at the other, which is the one named to the
             // program.
             EXPECT_EQ(::write(sv[0], data.data(), data.size()), static_cast<ssize_t>(data.size()));
             keep = {sv[0], sv[1]};
             return sv[1];
         },
         Unread::Data},
        {"regular file",
         [&](std::vector<int>& keep) {
             keep = {::open(file.c_str(), O_RDONLY)};
             return keep[0];
         },
         Unread::Offset},
        {"closed descriptor", [](std::vector<int>&) { return 900; }, Unread::Nothing},
        // The program's own pipes are close-on-exec (its signal pipe is one).
        {"own pipe",
         [&](std::vector<int>& keep) {
             int fds[2];
             // The close-on-exec flag is the only difference from an acceptable pipe: a descriptor
             // carrying it cannot have been inherited through an exec.
             EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
             EXPECT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
             keep = {fds[0], fds[1]};
             return fds[0];
         },
         Unread::Data},
        {"write end of a pipe",
         [&](std::vector<int>& keep) {
             int fds[2];
             EXPECT_EQ(::pipe(fds), 0);
             keep = {fds[0], fds[1]};
             return fds[1];
         },
         Unread::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> keep;
        const int fd = c.open(keep);
        ProbeContext ctx(prompt);
        Form1_ReadCommandLineOptions(
            ctx, {"/FTP_PASSWD", "cmdline", "/SECRETS_FD", std::to_string(fd), "host;c"});
        // The capture encloses only the reading of the secrets, so the exact comparison below sees
        // that call's message and nothing from the parsing.
        testing::internal::CaptureStderr();
        Form1_ReadSecrets(ctx, std::chrono::milliseconds(20));
        const std::string said = testing::internal::GetCapturedStderr();
        // The command line counts as carrying no secrets.
        EXPECT_EQ(ctx.mAccessCodeArg, "");
        // Both the cmdline password and the code c are dropped: a refused descriptor does not
        // bring the command line's values back into use.
        EXPECT_EQ(ctx.mFtpPasswdArg, "");
        EXPECT_EQ(ctx.mSecretsFd, -1);
        EXPECT_EQ(said,
                  "Ethprobe: /SECRETS_FD " + std::to_string(fd) +
                      " is not a pipe handed over for reading; it was left alone and the run goes on "
                      "without secrets\n");
        // Left alone: still open, nothing taken from it.
        for (int k : keep) EXPECT_GE(::fcntl(k, F_GETFD), 0) << k;
        if (c.unread == Unread::Offset) {
            // Seeking by 0 from the current position only reports the offset; any read would have
            // moved it from 0.
            EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
        }
        if (c.unread == Unread::Data) {
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            char buf[128];
            // The descriptor was just made non-blocking, so if the data had been taken this read
            // fails at once and does not hang the test. Getting the full size shows that not even
            // a part was consumed.
            EXPECT_EQ(::read(fd, buf, sizeof buf), static_cast<ssize_t>(data.size()));
        }
        for (int k : keep) ::close(k);
    }
}

// A codec whose outcome the test sets: result is the code it returns, broken makes it throw as if
// its library could not be loaded, and seen keeps the encoded input it was given.
class TableCodec : public foundation::TextCodec {
public:
    int32_t result = 0;
    bool broken = false;
    std::string seen;
    int32_t EsEncd(char*) override { return -1; }
    int32_t EsDecd(char* record) override {
        if (broken) throw foundation::RtError(foundation::kErrFileNotFound, "libVexcode.so: cannot open");
        // The record holds the plain field first and the encoded field behind it. Copying by
        // length keeps the NUL and the padding, which the test checks.
        seen = std::string(record + foundation::kCodecPlainSize, foundation::kCodecEncodedSize);
        // Written whatever result says, so that a failing decode leaves text behind which the
        // caller must not pass on.
        std::strcpy(record, "7391");
        return result;
    }
};

TEST_F(EthdiagCore, DecodePassedValue) {
    ProbeContext ctx(prompt);
    TableCodec codec;
    ctx.codec = &codec;
    std::string plain = "old";
    EXPECT_TRUE(Form1_DecodePassedValue(ctx, "ENC", plain));
    EXPECT_EQ(plain, "7391");
    // The input field holds the text, a NUL and blanks.
    EXPECT_EQ(codec.seen.substr(0, 4), std::string("ENC\0", 4));
    // A non-zero code is a quiet failure: the output is emptied, although the codec wrote 7391,
    // and no box appears.
    codec.result = 3;
    EXPECT_FALSE(Form1_DecodePassedValue(ctx, "ENC", plain));
    EXPECT_EQ(plain, "");
    EXPECT_TRUE(prompt.requests().empty());
    // A codec that throws also gives false, but this time the user gets one box, with the error's
    // text naming the library.
    codec.broken = true;
    EXPECT_FALSE(Form1_DecodePassedValue(ctx, "ENC", plain));
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_NE(prompt.requests()[0].text.find("libVexcode.so"), std::string::npos);
}

// ---- history -------------------------------------------------------------------------------

class VectorHistory : public HistoryList {
public:
    std::vector<std::string> items;
    std::string text;
    int count() const override { return static_cast<int>(items.size()); }
    std::string item(int i) const override { return items[i]; }
    void clear() override { items.clear(); }
    void addItem(const std::string& t) override { items.push_back(t); }
    void insertFirst(const std::string& t) override { items.insert(items.begin(), t); }
    std::string currentText() const override { return text; }
    // Needs at least one item, so a load that finds nothing must not call it.
    void selectFirst() override { text = items.front(); }
};

TEST_F(EthdiagCore, HistoryLoadAddSave) {
    using settings::Scope;
    settings::setString(Scope::User, kHistorySection, "01", "a");
    // An empty entry between two filled ones is skipped and does not end the load: 03 is still
    // read.
    settings::setString(Scope::User, kHistorySection, "02", "");
    settings::setString(Scope::User, kHistorySection, "03", "b");
    VectorHistory box;
    box.items = {"stale"};
    Form1_LoadHistory(box);
    EXPECT_EQ(box.items, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(box.text, "a");

    // A text already in the list is not added again and keeps its place, so b stays second; an
    // empty text is not added either. Only a new text, such as c below, goes to the front.
    box.text = "b";
    Form1_AddToHistory(box);
    box.text = "";
    Form1_AddToHistory(box);
    EXPECT_EQ(box.items, (std::vector<std::string>{"a", "b"}));
    box.text = "c";
    Form1_AddToHistory(box);
    EXPECT_EQ(box.items, (std::vector<std::string>{"c", "a", "b"}));

    // Makes twelve items, two more than are saved. Keys 01 to 10 take c, a, b and h0 to h6; h7 and
    // h8 are left out, so key 11 must not exist.
    for (int i = 0; i < 9; ++i) box.items.push_back("h" + std::to_string(i));
    Form1_SaveHistory(box);
    const std::string store = configHome() + "/Varda/registry.ini";
    for (int k = 1; k <= 10; ++k) {
        char key[4];
        std::snprintf(key, sizeof key, "%02d", k);
        // Read from the store file itself, not through the settings calls, which also pins down
        // the file, the section and the two-digit key names.
        EXPECT_EQ(profile::readString(store, kHistorySection, key, "?"), box.items[k - 1]) << key;
    }
    EXPECT_EQ(profile::readString(store, kHistorySection, "11", "none"), "none");
}

TEST_F(EthdiagCore, AHistoryThatCannotBeReadIsReportedWithAnEmptyBox) {
    const std::string store = configHome() + "/Varda/registry.ini";
    // Opening a folder as a file fails with EISDIR, which gives a reliable read error.
    qel::test::makeDirs(store);  // a folder where the store should be
    VectorHistory box;
    box.items = {"stale"};
    const profile::Status status = Form1_LoadHistory(box);
    EXPECT_EQ(status.error, EISDIR);
    EXPECT_EQ(status.detail, store);
    // The old entries go even though the load failed, so the box does not show a history that was
    // not read.
    EXPECT_TRUE(box.items.empty());
    EXPECT_EQ(box.text, "");
}

// ---- library check -----------------------------------------------------------------------

TEST_F(EthdiagCore, LibraryCheck) {
    ProbeContext ctx(prompt);
    Form1_SetMaskBits(ctx, kOptHideServerTabs);
    ctx.noxlibSearchPath = qel::test::binaryFolder();
    Common_CheckOutsideDlls(ctx);
    EXPECT_FALSE(ctx.gNoxlibMissing);
    EXPECT_FALSE(ctx.gQ7ApiMissing);
    EXPECT_TRUE(ctx.gRigwareMissing);
    const std::string line = "\r\nlibNoxlib32.so Ver.1.3.0.0 (" + qel::test::binaryFolder() + "/libNoxlib32.so)";
    // Only the start is compared, as the lines of other libraries may follow.
    EXPECT_EQ(ctx.gDllVersionText.substr(0, line.size()), line);

    ProbeContext bare(prompt);
    Form1_SetMaskBits(bare, kOptHideServerTabs);
    // A folder without the library: it must be flagged as missing and leave no version line.
    bare.noxlibSearchPath = work();
    qel::test::makeDirs(work());
    Common_CheckOutsideDlls(bare);
    EXPECT_TRUE(bare.gNoxlibMissing);
    EXPECT_EQ(bare.gDllVersionText.find("libNoxlib32.so"), std::string::npos);
}

// ---- runner --------------------------------------------------------------------------------

class ListTests : public ProbeTests {
public:
    explicit ListTests(ProbeContext& ctx) : ctx_(ctx) {}
    std::vector<std::string> calls;
    std::string failAt;
    // Clears both run flags in the context, so the rest of the run goes on with no stop request
    // pending.
    bool Form1_PingTest() override {
        ctx_.mTesting = false;
        ctx_.mStopRequest = false;
        return step("ping");
    }
    bool Form1_GetCncInfoTest() override { return step("cnc"); }
    bool Form1_ServerApiTest() override { return step("api"); }
    bool Form1_FtpConnectTest() override { return step("ftp"); }

private:
    bool step(const std::string& n) {
        // Recorded before the outcome is decided, so the failing test itself appears in calls. An
        // empty failAt matches no name, and every step passes.
        calls.push_back(n);
        return n != failAt;
    }
    ProbeContext& ctx_;
};

TEST_F(EthdiagCore, RunnerOrderAndFirstFailure) {
    struct Case {
        int32_t mask;
        std::string failAt;
        std::vector<std::string> calls;
    };
    // Ping runs in every row; bit 2 adds the CNC test, 4 the server API test and 8 the FTP test.
    // The order is fixed, so 32, 8 and 2 together give ping, cnc, ftp. The first failure ends the
    // run.
    const std::vector<Case> cases = {
        {32, "", {"ping"}},
        {32 | 2 | 4 | 8, "", {"ping", "cnc", "api", "ftp"}},
        {32 | 8 | 2, "", {"ping", "cnc", "ftp"}},
        {32 | 2 | 8, "ping", {"ping"}},
        {32 | 2 | 4 | 8, "cnc", {"ping", "cnc"}},
        {32 | 2 | 4 | 8, "api", {"ping", "cnc", "api"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mask) + " " + c.failAt);
        ProbeContext ctx(prompt);
        ctx.OptionMask = c.mask;
        ListTests tests(ctx);
        tests.failAt = c.failAt;
        Form1_RunAllTests(ctx, tests);
        EXPECT_EQ(tests.calls, c.calls);
    }
    // A call while a run is in progress only raises the stop request.
    ProbeContext ctx(prompt);
    ListTests tests(ctx);
    // Stands for a run in progress, as when the button is pressed a second time.
    ctx.mTesting = true;
    Form1_RunAllTests(ctx, tests);
    EXPECT_TRUE(ctx.mStopRequest);
    EXPECT_TRUE(tests.calls.empty());
}

// ---- the routes' receive ----------------------------------------------------------------

// A socket that never answers, signals coming every few milliseconds (with and without
// SA_RESTART): the receive ends at its deadline, not a wait later; an answer is taken whole.
TEST(EthdiagReceive, EndsAtItsDeadlineWhileSignalsCome) {
    using namespace std::chrono;
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "SA_RESTART" : "no SA_RESTART");
        int fd[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fd), 0);
        std::promise<pthread_t> self;
        std::promise<milliseconds> took;
        std::thread waiter([&] {
            // The signals must hit the thread that is blocked in the receive, so it hands over its
            // own id before it starts to wait.
            self.set_value(::pthread_self());
            const auto start = steady_clock::now();
            char buffer[64];
            // The deadline is a fixed point in time, 600 ms after start. A receive that began its
            // full wait anew after each signal would go on for as long as the signals came. 0
            // means that no answer arrived.
            EXPECT_EQ(ReceiveWithin(fd[0], buffer, sizeof buffer, start + milliseconds(600)), 0);
            took.set_value(duration_cast<milliseconds>(steady_clock::now() - start));
        });
        auto result = took.get_future();
        {
            qel::test::SignalBarrage barrage(self.get_future().get(), restart, milliseconds(3000));
            // A wait that would go on for ever is ended by an answer.
            if (result.wait_for(seconds(4)) != std::future_status::ready) ::send(fd[1], "x", 1, 0);
        }
        waiter.join();
        // Without a delivered signal the timing below would prove nothing.
        EXPECT_GT(qel::test::SignalBarrage::delivered(), 0);
        const milliseconds waited = result.get();
        // The few milliseconds below 600 allow for rounding; the upper limit leaves 400 ms for a
        // busy machine.
        EXPECT_GE(waited, milliseconds(595));
        EXPECT_LE(waited, milliseconds(1000)) << "the receive ended " << waited.count() << " ms in";

        // Sent before the receive starts, so the answer is already waiting and must be returned
        // whole, as 6 bytes.
        ASSERT_EQ(::send(fd[1], "answer", 6, 0), 6);
        char buffer[64];
        EXPECT_EQ(ReceiveWithin(fd[0], buffer, sizeof buffer, steady_clock::now() + milliseconds(600)),
                  6);
        EXPECT_EQ(std::string(buffer, 6), "answer");
        ::close(fd[0]);
        ::close(fd[1]);
    }
}

}  // namespace
}  // namespace qel::ethdiag
