#include "platform/processes.h"

#include "testsupport/testenv.h"

#include <csignal>
#include <filesystem>
#include <unistd.h>

using namespace qel;

namespace {

class ProcessesTest : public qel::test::QelEnvTest {};

TEST_F(ProcessesTest, FindsAStartedChildByItsNameButNotItself) {
    // A copy of the helper under a name no other process has.
    std::string exe = work() + "/QelProbeChild";
    std::filesystem::copy_file(qel::test::binaryFolder() + "/platform_helper", exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    pid_t child = qel::test::spawn({exe, "sleep", "30"});
    // The child is ours and visible at once (its exe link is set by the exec).
    pid_t found = 0;
    for (int i = 0; i < 100 && found != child; ++i) {
        found = processes::findByName("qelprobechild", true, true);
        if (found != child) ::usleep(10000);
    }
    EXPECT_EQ(found, child);
    EXPECT_EQ(processes::findByName("qelprobechild", false, true), 0);  // case matters here
    EXPECT_EQ(processes::findByName("QelProbeChild.exe", true, true), 0);
    // Below a root only what lies there counts; the root may end in '/'.
    EXPECT_EQ(processes::findByName("qelprobechild", true, true, work()), child);
    EXPECT_EQ(processes::findByName("qelprobechild", true, true, work() + "/"), child);
    EXPECT_EQ(processes::findByName("qelprobechild", true, true, work() + "/elsewhere"), 0);
    // A folder whose name only begins the program's path is no root of it.
    EXPECT_EQ(processes::findByName("qelprobechild", true, true, work() + "/QelProbe"), 0);

    std::string self = processes::baseName(qel::test::binaryFolder() + "/platform_tests");
    // Other copies of this test program may run in parallel, so only the exclusion is
    // certain: counting itself finds some copy, excluding itself never finds itself.
    EXPECT_NE(processes::findByName(self, false, false), 0);
    EXPECT_NE(processes::findByName(self, false, true), ::getpid());
    bool listed = false;
    for (const auto& p : processes::list()) listed = listed || (p.pid == ::getpid() && processes::baseName(p.exe) == self);
    EXPECT_TRUE(listed);
    ::kill(child, SIGKILL);
    qel::test::waitExit(child);
}

}  // namespace
