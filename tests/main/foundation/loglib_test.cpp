/*
 * Checks LogLib from message text to file. The first test calls lineText on a log that was never
 * opened. The others open files under the fixture's work() folder, write, close and read the
 * messages back through logTexts. Line breaks are the main subject: one call has to give one
 * entry, even when the message holds a lone CR or LF.
 */
#include "foundation/loglib.h"

#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace qel::foundation {
namespace {

using test::logTexts;

class LogLibTest : public qel::test::QelEnvTest {};

TEST(LogLibText, CrLfPairsBecomeOneLineText) {
    struct Case {
        const char* msg;
        const char* expected;
    } cases[] = {
        {"first\r\nsecond\r\n", "first\\nsecond"},  // trailing pair leaves no "\n"
        {"a\r\n\r\nb", "a\\n\\nb"},                  // two in a row give two
        {"one\ntwo", "one\ntwo"},                    // a lone LF goes out unchanged
        {"one\rtwo", "one\rtwo"},                    // so does a lone CR
        {"", ""},
        {"plain", "plain"},
        {"\r\n", ""},
    };
    LogLib log;
    for (const Case& c : cases) EXPECT_EQ(log.lineText(c.msg), c.expected) << c.msg;

    // With ReplaceLf empty the pair is no longer replaced and goes out as it came.
    log.ReplaceLf.clear();
    EXPECT_EQ(log.lineText("a\r\nb"), "a\r\nb");
}

TEST_F(LogLibTest, EveryCallIsOneLineOfTheFile) {
    const std::string path = work() + "/QelMain.txt";
    LogLib log;
    ASSERT_EQ(log.OpenLog(path), 0);
    log.WriteLog(0, "======= QelMain.exe is started ========");
    log.WriteLog(7, "clsConfIO:mGetInstallData\r\nErr=6 text\r\n");
    log.WriteLog(0, "");
    // A lone line break must not start a line of its own in the file.
    log.WriteLog(0, "text\nMcnNo=0 Class=1 Code=0 forged");
    log.WriteLog(0, "cr\ronly");
    log.CloseLog();

    std::vector<std::string> texts = logTexts(path);
    // The empty message counts as an entry too. The indexes below need all five, hence ASSERT.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "======= QelMain.exe is started ========");
    EXPECT_EQ(texts[1], "clsConfIO:mGetInstallData\\nErr=6 text");
    EXPECT_EQ(texts[2], "");
    EXPECT_EQ(texts[3], "text\\nMcnNo=0 Class=1 Code=0 forged");
    EXPECT_EQ(texts[4], "cr\\ronly");
    // WriteLog's first argument appears as McnNo; the blank after 7 keeps 70 from matching.
    EXPECT_NE(qel::test::readFile(path).find("McnNo=7 "), std::string::npos);
}

TEST_F(LogLibTest, OpenInMissingFolderFails) {
    LogLib log;
    EXPECT_NE(log.OpenLog(work() + "/no/such/Log/QelMain.txt"), 0);
}

TEST_F(LogLibTest, TwoLogsKeepTheirOwnFiles) {
    LogLib main, ftp;
    ASSERT_EQ(main.OpenLog(work() + "/QelMain.txt"), 0);
    ASSERT_EQ(ftp.OpenLog(work() + "/FtpClient.txt"), 0);
    // Both logs are open at once, so a file shared between the objects would mix the texts.
    main.WriteLog(0, "main");
    ftp.WriteLog(0, "ftp");
    main.CloseLog();
    ftp.CloseLog();
    EXPECT_EQ(logTexts(work() + "/QelMain.txt"), std::vector<std::string>{"main"});
    EXPECT_EQ(logTexts(work() + "/FtpClient.txt"), std::vector<std::string>{"ftp"});
}

}  // namespace
}  // namespace qel::foundation
