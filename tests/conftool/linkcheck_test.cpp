// The link checks of the two link pages: the diagnosis program (a recording stand-in) is
// started with an argument vector, its secret on standard input, and reaped afterwards.
#include "window.h"

#include "foundation/textcodec.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace qel::conftool::test {
namespace {

using namespace foundation;

struct ProbeRun {
    pid_t pid = 0;
    std::vector<std::string> args;
    std::string input;
};

class LinkCheckTest : public ConfWindowTest {
protected:
    void SetUp() override {
        ConfWindowTest::SetUp();
        recordFile = work() + "/probe.txt";
        // Must be set before the first check, as a child gets its environment when it starts. The
        // member keeps it in force for the whole test.
        record = std::make_unique<qel::test::ScopedEnv>("QEL_TEST_RECORD", recordFile);
        ASSERT_TRUE(start());
        ctx->ethprobePath = qel::test::binaryFolder() + "/fake_ethprobe";
        w->chkUseProgMem->setChecked(true);
        w->chkUseDataServer->setChecked(true);
        w->txtCncHostName->setText("127.0.0.1");
        w->txtNoxlibPortNo->setText("40000");
        w->txtNoxlibTimeout->setText("7");
        w->txtFtpHostName->setText("127.0.0.1");
        // The blank shows that the name travels as one argument and is not split on the way.
        w->txtFtpUserName->setText("op a");
        w->txtFtpPortNo->setText("2121");
        // Discards the boxes collected so far, so that a test sees only its own.
        boxes();
    }

    // The runs the stand-in recorded, once count of them have ended (bounded wait).
    std::vector<ProbeRun> runs(std::size_t count) {
        std::vector<ProbeRun> out;
        // At most 1000 waits of 10 ms, about 10 s. On a timeout the shorter list is returned, so
        // callers check the size before they index it.
        for (int i = 0; i < 1000; ++i) {
            out = parse();
            if (out.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }

    // Reads the file from its start on each call. A run counts only once its "end" line is there,
    // so a record still being written is left out.
    std::vector<ProbeRun> parse() const {
        std::vector<ProbeRun> out;
        if (!qel::test::fileExists(recordFile)) return out;
        std::istringstream in(qel::test::readFile(recordFile));
        // Gathers one run over several lines; "end" moves it out and leaves an empty one, so no
        // argument carries over to the next run.
        ProbeRun run;
        for (std::string l; std::getline(in, l);) {
            const std::size_t tab = l.find('\t');
            // A line without a tab, such as "end", gives npos, and substr then takes the whole
            // line as the key.
            const std::string k = l.substr(0, tab), v = tab == std::string::npos ? "" : l.substr(tab + 1);
            if (k == "pid") run.pid = std::stoi(v);
            else if (k == "arg") run.args.push_back(v);
            else if (k == "stdin") run.input = v;
            else if (k == "end") out.push_back(std::exchange(run, ProbeRun{}));
        }
        return out;
    }

    // Builds the expected text with the real codec, using the plain and encoded fields of one
    // record. Comparing it with what a child received relies on equal input giving equal encoded
    // text.
    std::string encoded(const std::string& plain) {
        char record[kCodecRecordSize] = {};
        TextCodec_PutField(record, kCodecPlainSize, plain);
        VexcodeCodec codec;
        EXPECT_EQ(codec.EsEncd(record), 0);
        return TextCodec_EncodedField(record);
    }

    std::string recordFile;
    std::unique_ptr<qel::test::ScopedEnv> record;
};

// Refuses by result code and not by exception. The text coder shows no box for that, so the one
// box a test sees comes from the click itself.
class RefusingCodec : public TextCodec {
public:
    int32_t EsEncd(char*) override { return 1; }
    int32_t EsDecd(char*) override { return 1; }
};

TEST_F(LinkCheckTest, CncCheckPassesTheCodeOnStandardInputOnly) {
    w->chkAccessCode->setChecked(true);
    w->txtAccessCode->setText("7391");
    w->cmdConfirmNoxapi2Comm_Click();
    w->chkAccessCode->setChecked(false);
    w->cmdConfirmNoxapi2Comm_Click();
    const auto r = runs(2);
    ASSERT_EQ(r.size(), 2u);
    // The runs may end in any order.
    const ProbeRun& with = r[0].input.empty() ? r[1] : r[0];
    // Told apart by their input, since only the check with an access code receives any.
    const ProbeRun& without = r[0].input.empty() ? r[0] : r[1];
    EXPECT_EQ(with.args, (std::vector<std::string>{"/TCP_PORT", "40000", "/NOXLIB_TMOUT", "7", "/LOCALEID", "1033",
                                                   "/X", "35", "/SECRETS_FD", "0", "127.0.0.1;"}));
    EXPECT_EQ(with.input, "ACCESS_CODE=" + encoded("7391") + "\\n");
    EXPECT_EQ(without.args, (std::vector<std::string>{"/TCP_PORT", "40000", "/NOXLIB_TMOUT", "7", "/LOCALEID",
                                                      "1033", "/X", "35", "127.0.0.1;"}));
    EXPECT_EQ(without.input, "");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(LinkCheckTest, FtpCheckPassesUserPortAndPasswordApart) {
    w->txtFtpPassword->setText("s3cret");
    w->cmdConfirmDataServerComm_Click();
    w->txtFtpPassword->clear();
    // Waiting here puts the two runs in a fixed order, so they can be compared by index below.
    const auto first = runs(1);
    w->cmdConfirmDataServerComm_Click();
    const auto r = runs(2);
    ASSERT_EQ(r.size(), 2u);
    const std::vector<std::string> args = {"/FTP_USER", "op a", "/FTP_PORT", "2121", "/LOCALEID", "1033",
                                           "/X", "41", "/SECRETS_FD", "0", "127.0.0.1"};
    EXPECT_EQ(r[0].args, args);
    EXPECT_EQ(r[0].input, "FTP_PASSWD=" + encoded("s3cret") + "\\n");
    EXPECT_EQ(r[1].args, args);
    // An empty password still sends its line, with nothing after the equals sign, which is why
    // both runs have the same arguments.
    EXPECT_EQ(r[1].input, "FTP_PASSWD=\\n");
    // No secret in the arguments or the log.
    for (const ProbeRun& run : r)
        for (const auto& a : run.args) EXPECT_EQ(a.find("s3cret"), std::string::npos);
    for (const auto& line : confLog()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos);
        EXPECT_EQ(line.find(encoded("s3cret")), std::string::npos);
    }
}

TEST_F(LinkCheckTest, RefusedChecksStartNothing) {
    const std::string cnc = "frmMain:cmdConfirmNoxapi2Comm_Click\r\n";
    w->chkAccessCode->setChecked(true);
    for (const char* code : {"", "0", "000"}) {
        w->txtAccessCode->setText(code);
        w->cmdConfirmNoxapi2Comm_Click();
        EXPECT_EQ(boxes(), std::vector<std::string>{cnc + t(315)}) << code;
    }
    RefusingCodec refusing;
    // The context only borrows the codec. It is set back to null below, before this local object
    // ends, because the window lives on until the fixture is torn down.
    ctx->codec = &refusing;
    w->txtAccessCode->setText("7391");
    w->cmdConfirmNoxapi2Comm_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{cnc + t(316)});
    w->txtFtpPassword->setText("pw");
    w->cmdConfirmDataServerComm_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{"frmMain:cmdConfirmDataServerComm_Click\r\n" + t(318)});
    ctx->codec = nullptr;
    EXPECT_FALSE(qel::test::fileExists(recordFile));
    // Needed beside the file check: a child that had just started might not have written its
    // record yet.
    EXPECT_TRUE(ctx->startedProbes.empty());
}

TEST_F(LinkCheckTest, AMissingProgramShowsTheArgumentsWithoutTheSecret) {
    ctx->ethprobePath = work() + "/none/Ethprobe";
    w->chkAccessCode->setChecked(true);
    w->txtAccessCode->setText("7391");
    w->cmdConfirmNoxapi2Comm_Click();
    const std::string args = ctx->ethprobePath + " /TCP_PORT 40000 /NOXLIB_TMOUT 7 /LOCALEID 1033 /X 35 /SECRETS_FD 0 127.0.0.1;";
    // The whole text is compared, down to the blank before the line break, which the box of the
    // other check does not have.
    EXPECT_EQ(boxes(), std::vector<std::string>{"frmMain:cmdConfirmNoxapi2Comm_Click:Failed to Shell \r\n[" + args +
                                                "]\r\n" + std::strerror(ENOENT)});
    w->txtFtpPassword->setText("pw");
    w->cmdConfirmDataServerComm_Click();
    const auto b = boxes();
    ASSERT_EQ(b.size(), 1u);
    // A search from position 0 that returns 0 means "starts with". The quotes around the user name
    // belong to the displayed text only; the argument itself is passed without them.
    EXPECT_EQ(b[0].rfind("frmMain:cmdConfirmDataServerComm_Click:Failed to Shell\r\n[" + ctx->ethprobePath +
                             " /FTP_USER \"op a\" /FTP_PORT 2121 ",
                         0),
              0u)
        << b[0];
    for (const auto& line : confLog()) EXPECT_EQ(line.find(encoded("7391")), std::string::npos) << line;
}

TEST_F(LinkCheckTest, EndedChecksAreReapedAtTheNextClick) {
    for (int i = 0; i < 3; ++i) w->cmdConfirmNoxapi2Comm_Click();
    // The record is written before the process exits, so three complete records do not yet mean
    // three ended processes. Hence the wait that follows.
    const auto r = runs(3);
    ASSERT_EQ(r.size(), 3u);
    // Wait until each has ended (a zombie or gone), bounded.
    for (const ProbeRun& run : r)
        for (int i = 0; i < 1000; ++i) {
            std::ifstream stat("/proc/" + std::to_string(run.pid) + "/stat");
            std::string text;
            std::getline(stat, text);
            // The program name stands in parentheses and may itself hold blanks or parentheses, so
            // the last one is taken; the state letter comes two characters later.
            const std::size_t paren = text.rfind(')');
            if (!stat || paren == std::string::npos || text.substr(paren + 2, 1) == "Z") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    w->cmdConfirmNoxapi2Comm_Click();
    for (const ProbeRun& run : r) {
        int status = 0;
        errno = 0;
        // -1 with ECHILD means the process is no longer a child of this one, so it was already
        // waited for. A result of 0 would mean it still runs, and its own id that it was reaped
        // only here.
        EXPECT_EQ(::waitpid(run.pid, &status, WNOHANG), -1) << run.pid;
        EXPECT_EQ(errno, ECHILD);
    }
    // Lets the child of the fourth click complete its record before the test ends.
    runs(4);
}

// No zombie waits for the next click: the window reaps each check when it ends.
TEST_F(LinkCheckTest, AnEndedCheckIsReapedWhenItEnds) {
    w->cmdConfirmNoxapi2Comm_Click();
    w->cmdConfirmDataServerComm_Click();
    const auto r = runs(2);
    ASSERT_EQ(r.size(), 2u);
    for (const ProbeRun& run : r) {
        bool reaped = false;
        for (int i = 0; i < 500 && !reaped; ++i) {
            // Reaping at the end of a check needs the event loop, which nothing else runs here.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // A zombie keeps its folder below /proc, so only a reaped process counts.
            reaped = !qel::test::fileExists("/proc/" + std::to_string(run.pid));
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(reaped) << run.pid;  // within 5 s
    }
    EXPECT_TRUE(ctx->startedProbes.empty());
}

}  // namespace
}  // namespace qel::conftool::test
