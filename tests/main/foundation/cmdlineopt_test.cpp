/*
 * Feeds whole command lines to an option parser and asks it for values by key. The usual order is
 * Initialize, then any changed settings, then Parse, which returns how many parts it kept, then
 * Value, which tells whether the key was found and fills the caller's string. Without Initialize,
 * Parse keeps no parts and the lookup after it fails.
 */
#include "foundation/cmdlineopt.h"

#include <gtest/gtest.h>

namespace qel::foundation {
namespace {

TEST(CmdLineOpt, OptionsAndValues) {
    struct Case {
        const char* line;
        int16_t mode;
        const char* key;
        int16_t parts;
        bool found;
        const char* value;
    } cases[] = {
        {"/USAGE", 1, "USAGE", 1, true, ""},
        {"/USAGE", 1, "usage", 1, true, ""},
        {"/usage", 0, "USAGE", 1, false, ""},
        {"/OPENCOMM=3,2", 1, "OPENCOMM", 1, true, "3,2"},
        {"QelMain.exe  /RUN_STANDALONE  /OPENCOMM=5", 1, "OPENCOMM", 2, true, "5"},
        {"QelMain.exe  /RUN_STANDALONE  /OPENCOMM=5", 1, "RUN_STANDALONE", 2, true, ""},
        {"/KEY=", 1, "KEY", 1, true, ""},
        {"/KEYX=1", 1, "KEY", 1, false, ""},
        {"/OPENCOMM = 3", 1, "OPENCOMM", 1, false, ""},
        {"//A", 1, "A", 2, true, ""},
        {"/PATH=C:/work", 1, "PATH", 2, true, "C:"},
        {"/K=1 /K=2", 1, "K", 2, true, "1"},
        {"/LANGID=1041 /OPTMASK=3", 1, "optmask", 2, true, "3"},
        {"/OPENCOMM=1,2=3", 1, "OPENCOMM", 1, true, "1,2=3"},
        {"", 1, "USAGE", 0, false, ""},
        {"no options at all", 1, "USAGE", 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CmdLineOpt opt;
        opt.Initialize();
        // Mode 1 matches keys whatever their case, so usage finds /USAGE; mode 0 wants the same
        // case.
        opt.KeyCompareMode = c.mode;
        EXPECT_EQ(opt.Parse(c.line), c.parts);
        // The old text shows that Value empties the string for a key it does not find, too.
        std::string value = "stale";
        EXPECT_EQ(opt.Value(c.key, value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST(CmdLineOpt, PartsAreTrimmedAndEmptyOnesCount) {
    CmdLineOpt opt;
    opt.Initialize();
    // Text before the first slash is no part. The double slash leaves an empty part between A and
    // B, and the closing slash leaves one at the end, which makes four.
    ASSERT_EQ(opt.Parse("prog /A  // B /"), 4);
    EXPECT_EQ(opt.part(0), "A");
    EXPECT_EQ(opt.part(1), "");
    EXPECT_EQ(opt.part(2), "B");
    EXPECT_EQ(opt.part(3), "");
}

TEST(CmdLineOpt, OnlyTheFirst21OptionsAreKept) {
    std::string line;
    for (int i = 1; i <= 25; ++i) line += " /K" + std::to_string(i) + "=" + std::to_string(i);
    CmdLineOpt opt;
    opt.Initialize();
    // K22 to K25 are dropped and the count stops at 21.
    EXPECT_EQ(opt.Parse(line), 21);
    std::string value;
    EXPECT_TRUE(opt.Value("K21", value));
    EXPECT_EQ(value, "21");
    EXPECT_FALSE(opt.Value("K22", value));

    // A later, shorter line replaces the parts.
    EXPECT_EQ(opt.Parse("/USAGE"), 1);
    EXPECT_FALSE(opt.Value("K1", value));
}

TEST(CmdLineOpt, OtherDelimiterAndConnector) {
    CmdLineOpt opt;
    opt.Initialize();
    opt.Delmiter = "-";
    opt.KeyValConnecter = ":";
    ASSERT_EQ(opt.Parse("-X:7 -Y"), 2);
    std::string value;
    EXPECT_TRUE(opt.Value("X", value));
    EXPECT_EQ(value, "7");
}

TEST(CmdLineOpt, CommandLineOfProgramArguments) {
    const char* argv[] = {"/usr/lib/qelport/QelMain", "/RUN_STANDALONE", "/OPENCOMM=5,1"};
    std::string line = CmdLineOpt::commandLineFromArgs(3, argv);
    // The program path is left out because its slashes are delimiters too:
    // /usr/lib/qelport/QelMain would otherwise add four parts.
    EXPECT_EQ(line, "/RUN_STANDALONE /OPENCOMM=5,1");
    CmdLineOpt opt;
    opt.Initialize();
    EXPECT_EQ(opt.Parse(line), 2);  // the program path adds no part

    const char* none[] = {"/usr/lib/qelport/QelMain"};
    EXPECT_EQ(CmdLineOpt::commandLineFromArgs(1, none), "");
}

TEST(CmdLineOpt, FreshObjectWithoutInitializeFindsNothing) {
    CmdLineOpt opt;
    EXPECT_EQ(opt.Parse("/USAGE"), 0);
    std::string value;
    EXPECT_FALSE(opt.Value("USAGE", value));
}

}  // namespace
}  // namespace qel::foundation
