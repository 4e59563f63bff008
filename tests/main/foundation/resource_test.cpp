#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/resource.h"

#include "platform/profile.h"
#include "support.h"
#include "testsupport/testenv.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <filesystem>

namespace qel::foundation {
namespace {

using qel::test::writeFile;

class ResourceTest : public qel::test::QelEnvTest {
protected:
    std::string data() const { return work() + "/data"; }
    std::string file(int32_t lang) const {
        return data() + "/Language/QelMain.exe_" + std::to_string(lang) + ".ini";
    }
    void writeMessages(int32_t lang, const std::string& body) {
        std::filesystem::create_directories(data() + "/Language");
        writeFile(file(lang), "[" + std::to_string(lang) + "]\n" + body);
    }
};

TEST_F(ResourceTest, FallsBackToEnglish) {
    writeMessages(1033, "0=Qelport\n");
    Resource res;
    EXPECT_TRUE(res.Initialize(1041, data(), "QelMain.exe"));
    EXPECT_EQ(res.pLanguage(), 1033);
    EXPECT_EQ(res.mErrorMessage, "No such file (" + file(1041) + ")\r\n");
    EXPECT_EQ(res.LoadString(0), "Qelport");
    EXPECT_FALSE(res.pUsingOldResource());
}

TEST_F(ResourceTest, RequestedLanguageWinsAndTrailingSlashOpensTheSameFile) {
    writeMessages(1033, "0=Qelport\n");
    writeMessages(1041, "0=Qelport JA\n");
    Resource a, b;
    ASSERT_TRUE(a.Initialize(1041, data(), "QelMain.exe"));
    ASSERT_TRUE(b.Initialize(1041, data() + "/", "QelMain.exe"));
    EXPECT_EQ(a.messageFilePath(), file(1041));
    EXPECT_EQ(b.messageFilePath(), a.messageFilePath());
    EXPECT_EQ(a.mErrorMessage, "");
    EXPECT_EQ(a.LoadString(0), "Qelport JA");
}

TEST_F(ResourceTest, LineBreaksAndOneReadPerNumber) {
    writeMessages(1033, "659=Setting screen is running, \\nso this cannot start.\n");
    Resource res;
    ASSERT_TRUE(res.Initialize(1033, data(), "QelMain.exe"));
    EXPECT_EQ(res.LoadString(659), "Setting screen is running, \r\nso this cannot start.");
    // The text is kept: a changed file does not change it within the run.
    writeMessages(1033, "659=changed\n");
    EXPECT_EQ(res.LoadString(659), "Setting screen is running, \r\nso this cannot start.");
    EXPECT_EQ(res.cacheSize(), 1u);
    res.Terminate();
    EXPECT_EQ(res.LoadString(659), "changed");
}

TEST_F(ResourceTest, MissingOrEmptyTextGivesNumberInParentheses) {
    writeMessages(1033, "7=\n8=text\n");
    Resource res;
    ASSERT_TRUE(res.Initialize(1033, data(), "QelMain.exe"));
    EXPECT_EQ(res.LoadString(7), "(7)");
    EXPECT_EQ(res.mErrorMessage, "Not exist\r\nResource:LoadString(7, [" + file(1033) + "])\r\n");
    EXPECT_EQ(res.LoadString(711), "(711)");
    // Served from the cache the second time, so no new message.
    EXPECT_EQ(res.LoadString(711), "(711)");
    EXPECT_EQ(res.mErrorMessage, "");
    EXPECT_EQ(res.LoadString(8), "text");
}

TEST_F(ResourceTest, FailedInitializeLeavesNumbersOnly) {
    // A folder where the file should be is no message file.
    std::filesystem::create_directories(file(1033));
    Resource res;
    EXPECT_FALSE(res.Initialize(1041, data(), "QelMain.exe"));
    EXPECT_EQ(res.mErrorMessage, "No such file (" + file(1041) + ")\r\nNo such file (" + file(1033) +
                                     ")\r\nCannot open message file\r\nResource:Initialize");
    EXPECT_EQ(res.pLanguage(), 0);
    EXPECT_EQ(res.LoadString(5), "(5)");
}

TEST_F(ResourceTest, LongValueIsCutOnACharacterBoundary) {
    std::string value;
    while (value.size() < 600) value += "工具";  // three bytes per character
    writeMessages(1041, "20=" + value + "\n");
    Resource res;
    ASSERT_TRUE(res.Initialize(1041, data(), "QelMain.exe"));
    std::string text = res.LoadString(20);
    EXPECT_EQ(text.size(), 510u);  // 511 would split a character
    EXPECT_EQ(text, value.substr(0, 510));
}

TEST_F(ResourceTest, Resource2ShowsAFailedLoadOnce) {
    ScriptedResponder prompt;
    MainContext ctx(prompt);
    Resource2_InitResource(ctx, 1041, data(), "QelMain.exe");
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text.rfind("Loading language data is failed\r\nNo such file (", 0), 0u);
    EXPECT_EQ(prompt.requests()[0].flags, kPromptOk);
    EXPECT_EQ(Resource2_GetResString(ctx, 0), "(0)");
    Resource2_TermResource(ctx);
    EXPECT_EQ(ctx.gResource, nullptr);
}

// ---- the program's message files ----------------------------------------------------

TEST_F(ResourceTest, MessageFilesHoldEveryTextOfTheFoundation) {
    test::installMessageFiles(data());
    std::vector<int32_t> numbers = {641, 642, 643};
    for (int32_t n = 685; n <= 693; ++n) numbers.push_back(n);
    // The error boxes by code, the CNC type check and the memory-card checks.
    for (int32_t n : {447, 448, 449, 483, 484, 485, 486, 487, 541, 681, 683, 721}) numbers.push_back(n);
    for (int32_t n = 489; n <= 509; ++n) numbers.push_back(n);
    for (int32_t n = 511; n <= 523; ++n) numbers.push_back(n);
    for (int32_t n = 711; n <= 715; ++n) numbers.push_back(n);
    // Start and shut-down, the splash, the about box, the overwrite dialog and the prompt.
    for (int32_t n : {0, 1, 28, 113, 114, 127, 128, 129, 228, 421, 422, 423, 424, 425, 428, 429, 430, 659,
                      682, 684, 703})
        numbers.push_back(n);
    for (int32_t n = 233; n <= 237; ++n) numbers.push_back(n);
    // The FTP client's transfers and its name guard.
    for (int32_t n : {525, 526, 527, 664, 665, 666, 667, 668, 722, 723, 770}) numbers.push_back(n);
    // What happened to a data server lost on the line.
    for (int32_t n = 760; n <= 769; ++n) numbers.push_back(n);
    numbers.push_back(804);
    // The CNC communication's reports: card transfers, the link and the access code.
    for (int32_t n : {7, 8, 389, 679, 680, 704, 707, 716, 717, 720}) numbers.push_back(n);
    // The path node, the failed connection box.
    for (int32_t n : {291, 488, 675}) numbers.push_back(n);
    // Both languages hold the same texts.
    auto keys = [&](int32_t lang) {
        std::vector<std::string> names;
        for (const auto& entry : profile::sectionEntries(file(lang), std::to_string(lang)))
            names.push_back(entry.first);
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(keys(1033), keys(1041));
    for (int32_t lang : {1033, 1041}) {
        SCOPED_TRACE(lang);
        // One section, named by the language.
        EXPECT_EQ(profile::sectionNames(file(lang)), std::vector<std::string>{std::to_string(lang)});
        Resource res;
        ASSERT_TRUE(res.Initialize(lang, data(), "QelMain.exe"));
        EXPECT_EQ(res.pLanguage(), lang);
        for (int32_t n : numbers) {
            std::string text = res.LoadString(n);
            EXPECT_EQ(res.mErrorMessage, "") << n;
            EXPECT_FALSE(text.empty()) << n;
        }
    }
    Resource ja;
    ASSERT_TRUE(ja.Initialize(1041, data(), "QelMain.exe"));
    EXPECT_EQ(ja.LoadString(641), "工具ｵﾌｾｯﾄ");
    EXPECT_EQ(ja.LoadString(642), "ｶｽﾀﾑﾏｸﾛ変数");
    EXPECT_EQ(ja.LoadString(643), "ﾜｰｸ原点ｵﾌｾｯﾄ");
    Resource en;
    ASSERT_TRUE(en.Initialize(1033, data(), "QelMain.exe"));
    EXPECT_EQ(en.LoadString(641), "Tool offset");
    EXPECT_EQ(en.LoadString(642), "Custom macro");
    EXPECT_EQ(en.LoadString(643), "Workpiece origin offset");
    // Quoted texts keep their blanks; a backslash-n is a line break.
    EXPECT_EQ(en.LoadString(424), "Existing file: ");
    EXPECT_EQ(en.LoadString(423), "This folder already contains a same name file. ");
    EXPECT_EQ(en.LoadString(659),
              "Setting screen of Qelport is running, \r\nso Operating screen of Qelport cannot start.");
}

}  // namespace
}  // namespace qel::foundation
