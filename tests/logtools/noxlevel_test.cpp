// noxlevel as users run it: showing and setting the CNC library's log level, the usage text,
// a store that cannot be read or written, and what the library logs at the level set.
#include "runprogram.h"
#include "ringfixture.h"

#include "platform/syserr.h"

#include <cerrno>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace noxlogtest;

// Compared with the whole of standard output, so each blank and line end counts.
const std::string kUsage =
    "Display and set log level of the Noxwin Library.\n"
    "\n"
    "Usage:\n"
    "  noxlevel [new level]\n"
    "\n"
    "    level = 0 (None)\n"
    "    level = 1 (Standard)\n"
    "    level = 2 (Detail)\n"
    "    level = 3 (Full)\n";

// Follows the number when it has no name, as with 7 and 9 in the tests. The leading line end
// closes the number's line, and the last line differs between showing a level and setting one.
std::string warning(const char* last) {
    return std::string("\nWarning:\n  This number is incorrect for log level.\n") + last;
}

class NoxlevelTest : public RingLogTest {
protected:
    // The store is removed after the base setup, so each test starts without a stored level,
    // whatever that setup left there.
    void SetUp() override {
        RingLogTest::SetUp();
        forget();
    }
    Finished noxlevel(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {qel::test::binaryFolder() + "/noxlevel"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }
    // Empty when there is no level to read, which keeps a missing level apart from a stored 0.
    std::optional<uint32_t> stored() const {
        return qel::settings::getDword(qel::settings::Scope::User, nox::ringfile::kLevelKey, nox::ringfile::kLevelName);
    }
    // The result of unlink is ignored because the store may not exist yet.
    static void forget() { ::unlink(qel::settings::storePath(qel::settings::Scope::User).c_str()); }
};

TEST_F(NoxlevelTest, ShowsTheLevelOrOneWhenThereIsNone) {
    Finished f = noxlevel();
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.out, "Current log level = 1 (Standard)\n");
    EXPECT_EQ(f.err, "");

    // A stored 0 must show as 0 and not as the default, and an unknown 9 is shown as it is, with
    // the warning.
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "Current log level = 0 (None)\n"},
        {3, "Current log level = 3 (Full)\n"},
        {9, "Current log level = 9 " + warning("  Set the new number.\n")},
    };
    for (const auto& [level, out] : cases) {
        ASSERT_EQ(qel::settings::setDword(qel::settings::Scope::User, nox::ringfile::kLevelKey,
                                          nox::ringfile::kLevelName, level),
                  0);
        EXPECT_EQ(noxlevel().out, out) << level;
    }
    // A value that is no number, and a store the user may not write, show 1.
    ASSERT_EQ(qel::settings::setString(qel::settings::Scope::User, nox::ringfile::kLevelKey,
                                       nox::ringfile::kLevelName, "two"),
              0);
    EXPECT_EQ(noxlevel().out, "Current log level = 1 (Standard)\n");
    // Root ignores permission bits, so a read-only store can't be tried when the tests run as
    // root.
    if (::geteuid() != 0) {
        // The stored 2 can still be read after the chmod, so the 1 shown comes from the missing
        // write permission and not from a missing value.
        ASSERT_EQ(qel::settings::setDword(qel::settings::Scope::User, nox::ringfile::kLevelKey,
                                          nox::ringfile::kLevelName, 2),
                  0);
        ::chmod(qel::settings::storePath(qel::settings::Scope::User).c_str(), 0400);
        EXPECT_EQ(noxlevel().out, "Current log level = 1 (Standard)\n");
    }
}

// Leading digits count and the rest is dropped, so "3abc" sets 3. The value is kept in 32 bits:
// 4294967297 is 2^32 + 1 and becomes 1. An unknown level such as 7 brings the warning but is
// stored all the same, with status 0.
TEST_F(NoxlevelTest, SetsTheNumberGiven) {
    struct Case {
        const char* arg;
        uint32_t level;
        std::string out;
    } cases[] = {
        {"2", 2, "New log level = 2 (Detail)\n"},
        {"02", 2, "New log level = 2 (Detail)\n"},
        {"3abc", 3, "New log level = 3 (Full)\n"},
        {"0", 0, "New log level = 0 (None)\n"},
        {"7", 7, "New log level = 7 " + warning("  Set the correct number.\n")},
        {"4294967297", 1, "New log level = 1 (Standard)\n"},  // wraps in 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        const Finished f = noxlevel({c.arg});
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.out, c.out);
        EXPECT_EQ(f.err, "");
        EXPECT_EQ(stored(), c.level);
    }
}

// One argument that starts with a digit is needed: a sign, a letter, a leading blank or an empty
// argument brings the usage text, as do two arguments. It goes to standard output with status 0.
TEST_F(NoxlevelTest, AnythingElseShowsTheUsageAndChangesNothing) {
    // The first element names its type because the list's element type can't be deduced from bare
    // braces.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-1"}, {"x"}, {""}, {"2", "3"}, {" 2"}}) {
        SCOPED_TRACE(args.size() == 1 ? args[0] : "two arguments");
        const Finished f = noxlevel(args);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.out, kUsage);
        EXPECT_FALSE(stored());
    }
}

// A missing store is normal and ends with status 0; an unreadable one still shows the default
// level, but adds the reason on standard error and ends with status 1.
TEST_F(NoxlevelTest, AStoreThatCannotBeReadShowsOneAndSaysWhy) {
    const std::string store = qel::settings::storePath(qel::settings::Scope::User);
    qel::test::makeDirs(store);  // a folder where the store should be: no user can read it
    const Finished f = noxlevel();
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.out, "Current log level = 1 (Standard)\n");
    EXPECT_EQ(f.err, "noxlevel: cannot read the settings store: " + std::to_string(EISDIR) + ":" +
                         qel::systemErrorText(EISDIR) + ": " + store + "\n");
}

TEST_F(NoxlevelTest, AFailedSetSaysSoAndEndsWithStatusOne) {
    // The store's folder is a plain file: no user, root included, can write below it.
    std::filesystem::remove_all(configHome() + "/Varda");
    qel::test::writeFile(configHome() + "/Varda", "not a folder");
    const Finished f = noxlevel({"2"});
    EXPECT_EQ(f.status, 1);
    // The new level must not be announced when it wasn't stored.
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err.rfind("noxlevel: cannot store the log level: ", 0), 0u) << f.err;
    // Longer than the bare prefix and line end means that a reason was given; its wording is left
    // open.
    EXPECT_GT(f.err.size(), std::string("noxlevel: cannot store the log level: \n").size());
    EXPECT_EQ(f.err.back(), '\n');
}

TEST_F(NoxlevelTest, TheLibraryLogsAtTheLevelSet) {
    // The asserts need a lambda that returns nothing, and a failed one leaves only the lambda, not
    // the test.
    const auto callAndClose = [this] {
        uint16_t h = 0;
        ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), 0);
        EXPECT_EQ(cnc_setpath(h, 1), 0);
        EXPECT_EQ(cnc_freelibhndl(h), 0);
    };
    ASSERT_EQ(noxlevel({"0"}).status, 0);
    callAndClose();
    EXPECT_FALSE(qel::test::fileExists(logFile()));
    // The library runs in this process and noxlevel in another, so the new level has to take
    // effect here without a restart.
    ASSERT_EQ(noxlevel({"2"}).status, 0);
    callAndClose();
    ASSERT_TRUE(qel::test::fileExists(logFile()));
    // The three calls fill slots 1 to 3 and the word names the next one, 4. The cnc_setpath record
    // is therefore in slot 2.
    EXPECT_EQ(word(), 4);
    EXPECT_NE(slot(2).find("cnc_setpath(1) rc=0"), std::string::npos);
}

}  // namespace
