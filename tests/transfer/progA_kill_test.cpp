// An upload whose process dies half-way: the PC file is always the old program or the
// complete new one, and what the dead upload left beside it goes with the next upload.
#include "progA_fixture.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

class ProgAKillTest : public ProgATest {};

TEST_F(ProgAKillTest, AKilledUploadNeverLeavesACutProgram) {
    std::string program = "O500(BIG)\n";
    for (int line = 0; program.size() < 128 * 1024; ++line)
        program += "N" + std::to_string(line) + "G01X" + std::to_string(line % 977) + "Y-2.5F300\n";
    program += "M30\n";
    ASSERT_TRUE(sim_.putProgram(1, 500, program));
    const std::string complete = "%\n" + program + "%";
    const std::string old = "O500(OLD)\nM30\n";
    const std::string target = pcPath("O500.nc");
    const std::string port = std::to_string(port_);

    auto run = [&](int32_t options) {
        return qel::test::spawn({QELCOMM_UPLOAD_CHILD, port, target, "500", std::to_string(options)});
    };
    // How long a whole upload takes here: the kills fall anywhere inside it (and a little
    // after). The time only spreads the kill points; nothing is judged by it.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(qel::test::waitExit(run(0)), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    ASSERT_EQ(qel::test::readFile(target), complete);

    std::mt19937 random(20260501);
    std::uniform_int_distribution<int64_t> killAt(0, whole.count() * 5 / 4);
    int cut = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        SCOPED_TRACE(attempt);
        const bool replacing = attempt % 2 == 0;
        if (replacing)
            qel::test::writeFile(target, old);
        else
            ::unlink(target.c_str());
        const pid_t child = run(replacing ? 1 : 0);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(killAt(random)));
        ::kill(child, SIGKILL);
        if (qel::test::waitExit(child) == 128 + SIGKILL) ++cut;
        ASSERT_TRUE(sim_.waitForSessionCount(0, std::chrono::seconds(20)));
        if (qel::test::fileExists(target)) {
            const std::string now = qel::test::readFile(target);
            EXPECT_TRUE(now == complete || (replacing && now == old)) << now.size() << " bytes";
        }
    }
    EXPECT_GT(cut, 0) << "no upload was killed under way";

    // The next upload into the folder takes away what the dead ones left.
    const UploadRetryInfo retry{1, 3, 1};
    ASSERT_EQ(::UploadA(conn(), 0, target.c_str(), 500, 500, &retry), 1) << lastErr().Message;
    EXPECT_EQ(qel::test::readFile(target), complete);
    EXPECT_TRUE(namesStartingWith(pc_, "QelComm").empty());
}

}  // namespace
