/*
 * Exercises the settings store from both sides of a process boundary: values are written and read
 * in the test process and through the separate platform_helper program. Each test works on User or
 * Machine scope stores whose expected paths come from the fixture's configHome and appData
 * folders. The tests check round trips, defaults, separation of scopes, file modes, and the errors
 * reported when a store is unreadable.
 */
#include "platform/settings.h"

#include "platform/profile.h"

#include "testsupport/testenv.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace qel;

namespace {

class SettingsTest : public qel::test::QelEnvTest {};

// Returns what the helper printed, or an empty string if no pipe could be made. The exit status is
// not passed on, so a failed exec (127) shows up only as text that doesn't match.
std::string runHelper(const std::vector<std::string>& args) {
    std::vector<std::string> argv{qel::test::binaryFolder() + "/platform_helper"};
    argv.insert(argv.end(), args.begin(), args.end());
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // The helper prints to stdout; capture it through a pipe on fd 1.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        // execv needs mutable pointers and a null terminator; the pointers borrow from argv, which
        // must stay alive and unchanged until the call.
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        ::execv(a[0], a.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // Read reports end of file only when no write end remains open, which is why the parent closed
    // its own copy first.
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // Reaping comes after draining, since a child blocked on a full pipe would never exit.
    qel::test::waitExit(pid);
    return text;
}

TEST_F(SettingsTest, DwordCrossesProcessesAndMissingGivesDefault) {
    const char* key = "Software\\Varda\\NoxlibEth";
    EXPECT_EQ(runHelper({"get-dword", key, "NoxLevel"}), "missing\n");
    EXPECT_EQ(settings::getDword(settings::Scope::User, key, "NoxLevel", 1u), 1u);

    pid_t setter = qel::test::spawn({qel::test::binaryFolder() + "/platform_helper", "set-dword", key,
                                     "NoxLevel", "3"});
    ASSERT_EQ(qel::test::waitExit(setter), 0);
    EXPECT_EQ(settings::getDword(settings::Scope::User, key, "NoxLevel", 1u), 3u);

    // The largest 32-bit unsigned value; a signed conversion on the way would print -1 instead.
    ASSERT_EQ(settings::setDword(settings::Scope::User, key, "NoxLevel", 4294967295u), 0);
    EXPECT_EQ(runHelper({"get-dword", key, "NoxLevel"}), "4294967295\n");

    std::string file = settings::storePath(settings::Scope::User);
    EXPECT_EQ(file, configHome() + "/Varda/registry.ini");
    EXPECT_EQ(qel::test::fileMode(configHome() + "/Varda"), 0700u);
    EXPECT_EQ(qel::test::fileMode(file), 0600u);
}

TEST_F(SettingsTest, ScopesAreSeparateAndStringsRoundTrip) {
    const char* key = "Software\\Varda\\Noxlog";
    ASSERT_EQ(settings::setDword(settings::Scope::Machine, key, "AlternativeDrive", 2), 0);
    EXPECT_EQ(settings::storePath(settings::Scope::Machine), appData() + "/Varda/registry.ini");
    // Without a default the result is optional, so an absent value can be told from a stored 0.
    EXPECT_FALSE(settings::getDword(settings::Scope::User, key, "AlternativeDrive").has_value());
    EXPECT_EQ(settings::getDword(settings::Scope::Machine, key, "AlternativeDrive"), 2u);

    ASSERT_EQ(settings::setString(settings::Scope::User, key, "Text", " spaced "), 0);
    EXPECT_EQ(settings::getString(settings::Scope::User, key, "Text", ""), " spaced ");
    // A value that is not a number is no DWORD.
    EXPECT_FALSE(settings::getDword(settings::Scope::User, key, "Text").has_value());
    EXPECT_NE(settings::setString(settings::Scope::User, key, "Text", "a\nb"), 0);
}

TEST_F(SettingsTest, AStoreThatCannotBeReadIsReportedAndLeftAsItWas) {
    const char* key = "Software\\Varda\\Noxlog";
    const std::string store = settings::storePath(settings::Scope::User);
    ASSERT_EQ(settings::setString(settings::Scope::User, key, "Text", "mine"), 0);
    profile::Status status;
    EXPECT_EQ(settings::getString(settings::Scope::User, key, "Text", &status), "mine");
    EXPECT_TRUE(status.ok());
    EXPECT_FALSE(settings::getString(settings::Scope::User, key, "Other", &status).has_value());
    EXPECT_TRUE(status.ok()) << "a missing value is no failure";

    // Readable by its owner only; its folder open to everyone, so a rename could replace it.
    ::chmod(store.c_str(), 0600);
    // With the folders open, only the file's own 0600 mode can cause the EACCES expected below.
    for (const std::string& folder : {root(), configHome(), configHome() + "/Varda"})
        ::chmod(folder.c_str(), 0777);
    if (!qel::test::canChangeUser()) GTEST_SKIP() << "needs root to read as another user";
    EXPECT_EQ(qel::test::runInChild(
                  [&] {
                      // Each nonzero return names the check that failed; 0 means all passed.
                      profile::Status st;
                      if (settings::getString(settings::Scope::User, key, "Text", &st)) return 1;
                      if (st.error != EACCES || st.detail != store) return 2;
                      // Cleared so that the EACCES from the string read can't satisfy the next
                      // check.
                      st = {};
                      if (settings::getDword(settings::Scope::User, key, "Text", 5u, &st) != 5u ||
                          st.error != EACCES)
                          return 3;
                      return settings::setString(settings::Scope::User, key, "Text", "theirs") == EACCES
                                 ? 0
                                 : 4;
                  },
                  qel::test::kNobody),
              0);
    EXPECT_EQ(settings::getString(settings::Scope::User, key, "Text", ""), "mine");
    EXPECT_EQ(qel::test::fileMode(store), 0600u);
}

}  // namespace
