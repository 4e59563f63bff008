/*
 * Checks the log calls by what they leave on disk: threads write through one shared handle, the
 * log is closed, and only then is the file read back and matched line by line.
 */
#include "qelloglib.h"

#include "testsupport/testenv.h"

#include <regex>
#include <sstream>
#include <thread>

namespace {

class LogLibTest : public qel::test::QelEnvTest {};

TEST_F(LogLibTest, EachCallIsOneWholeLineEvenFromManyThreads) {
    std::string path = work() + "/QelMain.txt";
    int32_t h = 0;
    ASSERT_EQ(OpenLog(path.c_str(), &h), 0);
    ASSERT_GT(h, 0);
    constexpr int kThreads = 8, kCalls = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // The raw line breaks must reach the file as the visible characters \r and \n, or
                // one call would span several lines; the closing # shows that the text was not
                // cut.
                std::string text = "T" + std::to_string(t) + " first\r\nsecond\nthird\r#" + std::to_string(i) + "#";
                WriteLog(static_cast<int16_t>(h), t, 1, i, text.c_str());
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(CloseLog(h), 0);
    // Were this written despite the closed handle, "late" would also fail the pattern below.
    EXPECT_NE(WriteLog(static_cast<int16_t>(h), 0, 1, 0, "late"), 0);

    std::istringstream in(qel::test::readFile(path));
    std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} McnNo=(\d) Class=1 Code=(\d+) T(\d) first\\r\\nsecond\\nthird\\r#(\d+)#)");
    // Threads may interleave, so each has its own expected number: after T3's #7 its next line
    // must carry #8.
    std::vector<int> next(kThreads, 0);
    std::string l;
    int count = 0;
    while (std::getline(in, l)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        int t = std::stoi(m[3]);
        EXPECT_EQ(std::stoi(m[1]), t);
        EXPECT_EQ(std::stoi(m[4]), next[t]);  // each thread's calls in order
        EXPECT_EQ(std::stoi(m[2]), next[t]);
        ++next[t];
        ++count;
    }
    EXPECT_EQ(count, kThreads * kCalls);
}

TEST_F(LogLibTest, OpenFailsInAMissingFolderAndAppends) {
    int32_t h = 0;
    EXPECT_NE(OpenLog((work() + "/nofolder/x.txt").c_str(), &h), 0);
    std::string path = work() + "/log.txt";
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(OpenLog(path.c_str(), &h), 0);
        WriteLog(static_cast<int16_t>(h), 0, 1, 0, "");
        CloseLog(h);
    }
    std::string text = qel::test::readFile(path);
    // Even an empty text makes a line; an open that truncated would leave 1, not 2.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

}  // namespace
