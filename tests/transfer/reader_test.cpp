/*
 * Checks how message texts are found, read and formatted, using language ini files that the tests
 * read, replace or delete on disk. A reader is opened first, directly or through
 * CErr::SetResourceInfo, and texts are then fetched by number with GetText or MessageText. When no
 * file or key is found, the error text itself becomes the result, so many tests compare whole
 * strings. The later tests cover the check of a text's conversions against its values, and then
 * compare the English and Japanese files with the built-in table.
 */
#include "transfer_fixture.h"

#include "CErr.h"
#include "LangMsgReader.h"
#include "MsgFormat.h"

#include "platform/profile.h"

#include <cstdio>
#include <map>

using namespace qelcomm;
using qel::test::writeFile;
using qelcomm::test::NoticeCapture;
using qelcomm::test::TransferTest;
using qelcomm::test::validUtf8;

namespace {

class ReaderTest : public TransferTest {
protected:
    // Built from the fixture's folder, so a test that deletes or rewrites the file touches the
    // same one the reader opens.
    std::string file1033() const { return langDir() + "/QelComm.dll_1033.ini"; }
    std::string file1041() const { return langDir() + "/QelComm.dll_1041.ini"; }
};

TEST_F(ReaderTest, TrailingSlashesGiveTheSamePath) {
    // Three separate readers, so that no result can come from an earlier opening. Zero, one and
    // two trailing slashes must all be stripped before the file name is joined on.
    LangMsgReader a, b, c;
    ASSERT_EQ(1, a.Open(1033, langDir(), "QelComm.dll", true, false));
    ASSERT_EQ(1, b.Open(1033, langDir() + "/", "QelComm.dll", true, false));
    ASSERT_EQ(1, c.Open(1033, langDir() + "//", "QelComm.dll", true, false));
    EXPECT_EQ(a.Path(), file1033());
    EXPECT_EQ(b.Path(), a.Path());
    EXPECT_EQ(c.Path(), a.Path());
    EXPECT_EQ(b.Folder(), langDir());
}

TEST_F(ReaderTest, MissingLanguageFallsBackToEnglishWithoutNotice) {
    // Only the 1041 file goes away; the 1033 file stays as the fallback target.
    std::remove(file1041().c_str());
    NoticeCapture capture;
    CErr e;
    ASSERT_EQ(1, e.SetResourceInfo(1041, langDir(), true, false));
    const LangMsgReader& r = e.Reader();
    EXPECT_EQ(r.FileName(), "QelComm.dll_1033.ini");
    // The language in use and the section both move to 1033, because the section name inside the
    // file is the language number. The requested language stays 1041, so the caller can still see
    // that a fallback took place.
    EXPECT_EQ(r.LanguageInUse(), 1033);
    EXPECT_EQ(r.SectionLanguage(), 1033);
    EXPECT_EQ(r.RequestedLanguage(), 1041);
    EXPECT_TRUE(r.Found());
    EXPECT_TRUE(capture.notices.empty());
    std::string text;
    EXPECT_EQ(1, e.Reader().GetText(2001, text, true));
    EXPECT_EQ(text, "Check whether the arguments are NULL");
}

TEST_F(ReaderTest, JapaneseFileIsReadWhenPresent) {
    CErr e;
    ASSERT_EQ(1, e.SetResourceInfo(1041, langDir(), true, false));
    EXPECT_EQ(e.Reader().LanguageInUse(), 1041);
    std::string text;
    ASSERT_EQ(1, e.Reader().GetText(2001, text, true));
    EXPECT_EQ(text, "引数がNULLでないか確認してください");
}

TEST_F(ReaderTest, NeitherFileNotifiesOnceAndRecordsTheReaderText) {
    const std::string empty = root() + "/nolang";
    // The folder exists but holds no file, so both the 1041 attempt and the 1033 fallback fail.
    qel::test::makeDirs(empty);
    const std::string path = empty + "/QelComm.dll_1033.ini";
    NoticeCapture capture;
    CErr e;
    // Set before the opening, since the failure composes the message at once and starts it with
    // this name and its number 1.
    e.SetSlot(Layer::User, "Initialize", 1);
    EXPECT_EQ(0, e.SetResourceInfo(1041, empty + "/", true, false));
    ASSERT_EQ(capture.notices.size(), 1u);
    EXPECT_EQ(capture.notices[0].first, "QelComm.dll");
    // The notice names the requested language, 1041, but the path of the last file tried, the 1033
    // one. The slash added to the folder above does not show up doubled.
    EXPECT_EQ(capture.notices[0].second, "File not found.\nLanguage=1041\nPath=" + path);
    EXPECT_EQ(e.ErrKind, 3);
    EXPECT_EQ(e.LibCode, -13);
    EXPECT_EQ(e.FuncCode, 702);
    const std::string tail = "File not found.(Language=1041,Path=" + path + ")";
    // Guards the subtraction below: with a shorter message the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(e.Message.size(), tail.size());
    EXPECT_EQ(e.Message.substr(e.Message.size() - tail.size()), tail);
    // rfind with position 0 can match only at the start, so this is a prefix test. The suffix
    // lists the kind 3, the slot number 1, the function code 702 and the library code -13.
    EXPECT_EQ(e.Message.rfind("Initialize:(Err.3.1.702.-13)", 0), 0u);
    EXPECT_EQ(e.Reader().SectionLanguage(), 1033);
}

TEST_F(ReaderTest, WithoutAHandlerTheNoticeGoesToStandardError) {
    const std::string empty = root() + "/nolang";
    qel::test::makeDirs(empty);
    LangMsgReader r;
    // No NoticeCapture is created here, so the notice takes the default route to standard error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, r.Open(1033, empty, "QelComm.dll", true, false));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QelComm.dll"), std::string::npos);
    EXPECT_NE(err.find("File not found.\nLanguage=1033\nPath=" + empty), std::string::npos);
}

TEST_F(ReaderTest, WorkerOpeningTakesTheFoundFlagAndNeverNotifies) {
    NoticeCapture capture;
    LangMsgReader found, notFound;
    // With the fourth argument false, the fifth decides the result: true gives 1 and a readable
    // text, false gives 0 for the same folder and language.
    EXPECT_EQ(1, found.Open(1041, langDir(), "QelComm.dll", false, true));
    std::string text;
    EXPECT_EQ(1, found.GetText(2102, text, true));
    EXPECT_EQ(text, "非同期処理がキャンセルされました");
    EXPECT_EQ(0, notFound.Open(1041, langDir(), "QelComm.dll", false, false));
    EXPECT_EQ(0, notFound.GetText(2102, text, true));
    // The refused opening still records file name, section and language, which is why the error
    // can name them. There is no fallback to 1033 on this path.
    EXPECT_EQ(text, "[File not found.(File=QelComm.dll_1041.ini, Section=1041, Key=2102, "
                    "Language=1041)]");
    EXPECT_TRUE(capture.notices.empty());
}

TEST_F(ReaderTest, MissingKeyGivesTheBracketedReaderText) {
    LangMsgReader r;
    ASSERT_EQ(1, r.Open(1033, langDir(), "QelComm.dll", true, false));
    // Starts non-empty so that the later check for an empty result proves GetText overwrites its
    // output on failure.
    std::string text = "x";
    EXPECT_EQ(0, r.GetText(9999, text, true));
    EXPECT_EQ(text,
              "[Resouce not found.(File=QelComm.dll_1033.ini, Section=1033, Key=9999, "
              "Language=1033)]");
    // With the last argument false the caller gets an empty text, and the reason is available only
    // from LastError, without the square brackets.
    EXPECT_EQ(0, r.GetText(9999, text, false));
    EXPECT_EQ(text, "");
    EXPECT_EQ(r.LastError(),
              "Resouce not found.(File=QelComm.dll_1033.ini, Section=1033, Key=9999, "
              "Language=1033)");
}

TEST_F(ReaderTest, LongValuesAreCutAt255Characters) {
    std::string ascii(300, 'a');
    std::string japanese;
    // Each of these characters takes three bytes in UTF-8, which separates a limit in characters
    // from one in bytes.
    for (int i = 0; i < 300; ++i) japanese += "字";
    writeFile(file1033(), "[1033]\n1=" + ascii + "\n2=" + japanese + "\n");
    LangMsgReader r;
    ASSERT_EQ(1, r.Open(1033, langDir(), "QelComm.dll", true, false));
    std::string text;
    ASSERT_EQ(1, r.GetText(1, text, true));
    EXPECT_EQ(text, std::string(255, 'a'));
    ASSERT_EQ(1, r.GetText(2, text, true));
    // 255 characters of three bytes make 765 bytes. A cut at 255 bytes would fail here, and a cut
    // inside a character would fail the UTF-8 check.
    EXPECT_EQ(text.size(), 255u * 3);
    EXPECT_TRUE(validUtf8(text));
}

TEST_F(ReaderTest, FileIsReadAnewOnEveryText) {
    LangMsgReader r;
    ASSERT_EQ(1, r.Open(1033, langDir(), "QelComm.dll", true, false));
    std::string text;
    ASSERT_EQ(1, r.GetText(20, text, true));
    EXPECT_EQ(text, "Normal termination");
    // Rewritten while the reader stays open: the next GetText must see the new value, so texts may
    // not be cached at opening.
    writeFile(file1033(), "[1033]\n20=Done now\n");
    ASSERT_EQ(1, r.GetText(20, text, true));
    EXPECT_EQ(text, "Done now");
}

TEST_F(ReaderTest, WithoutAnOpeningMessagesUseTheBuiltInSuffixAndTheReaderText) {
    CErr e;
    e.SetSlot(Layer::User, "DeleteA", 10);
    e.SetSlot(Layer::CLibCore, "DeleteA", 110);
    e.SetLibError(Layer::CLibCore, -3);
    // The suffix needs no file, but the explanation for -3, key 2001, does. Its error shows an
    // empty file name and the default section and language 1033.
    EXPECT_EQ(e.Message,
              "DeleteA:(Err.3.10.110.-3)[File not found.(File=, Section=1033, Key=2001, "
              "Language=1033)]");
}

// ---- checked formatting ----

class FormatterTest : public ReaderTest {
protected:
    // A 1033 file whose texts 159 and 36 are replaced.
    std::string format(const std::string& text159, const std::string& text36) {
        // Replaces the whole file, so a key not listed here is missing for the reader.
        writeFile(file1033(), "[1033]\n159=" + text159 + "\n36=" + text36 + "\n20=Normal\n");
        LangMsgReader r;
        EXPECT_EQ(1, r.Open(1033, langDir(), "QelComm.dll", true, false));
        // Text 159 receives one integer and text 36 a string and two integers, so the conversions
        // that match are "d" and "sdd". The bar separates the two results in one comparable
        // string.
        return MessageText(r, 159, {int32_t(77)}) + "|" +
               MessageText(r, 36, {"10.0.0.1", int32_t(40001), int32_t(10)});
    }
};

TEST_F(FormatterTest, FileTextIsFormattedOnlyWhenItsConversionsMatch) {
    const std::string builtin159 = "Program (77) is not found";
    const std::string builtin36 =
        "Investigate CNC power supply, Ethernet cable and I/F board (10.0.0.1, 40001, 10)";
    // A text is accepted only if its conversions equal the values in number, order and type.
    // Widths, flags, %n, %x, %p and a lone percent sign reject it, and the built-in text is
    // formatted instead. For example "Prog %5d" with 77 gives "Program (77) is not found", while
    // "100%% of %d" gives "100% of 77".
    struct Case {
        std::string t159, t36, expected;
    } cases[] = {
        {"Prog %d missing", "Link %s:%d t=%d", "Prog 77 missing|Link 10.0.0.1:40001 t=10"},
        {"Prog %s missing", "Link %d:%d t=%d", builtin159 + "|" + builtin36},
        {"Prog missing", "Link %s:%d", builtin159 + "|" + builtin36},
        {"Prog %d%n", "Link %s %d %d %n", builtin159 + "|" + builtin36},
        {"Prog %5d", "Link %-s %d %d", builtin159 + "|" + builtin36},
        {"100%% of %d", "100%% %s %d %d", "100% of 77|100% 10.0.0.1 40001 10"},
        {"100%%", "%s %d %d %", builtin159 + "|" + builtin36},
        {"%d %d", "%s %d %d %s", builtin159 + "|" + builtin36},
        {"%x", "%p %d %d", builtin159 + "|" + builtin36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t159 + " / " + c.t36);
        EXPECT_EQ(format(c.t159, c.t36), c.expected);
    }
}

TEST_F(FormatterTest, TextsWithoutValuesAreUsedUnchanged) {
    writeFile(file1033(), "[1033]\n20=Done %d %n 100%%\n");
    LangMsgReader r;
    ASSERT_EQ(1, r.Open(1033, langDir(), "QelComm.dll", true, false));
    // With no values the formatter is not run at all, so even the doubled percent sign stays
    // doubled.
    EXPECT_EQ(MessageText(r, 20), "Done %d %n 100%%");
}

TEST_F(FormatterTest, SuffixFormatsFallBackToTheirBuiltInForm) {
    writeFile(file1033(), "[1033]\n100=(E%s)\n");
    LangMsgReader r;
    ASSERT_EQ(1, r.Open(1033, langDir(), "QelComm.dll", true, false));
    // Text 100 is in the file, but its single %s does not fit six integers; text 101 is absent
    // altogether. Both cases end in the built-in suffix.
    EXPECT_EQ(MessageText(r, 100, {1, 10, 219, 5, 0, 0}), "(Err.1.10.219.5.0.0)");
    EXPECT_EQ(MessageText(r, 101, {3, 10, 110, -3}), "(Err.3.10.110.-3)");
    // Any other missing text shows the reader's error, never formatted.
    EXPECT_EQ(MessageText(r, 159, {77}),
              "[Resouce not found.(File=QelComm.dll_1033.ini, Section=1033, Key=159, "
              "Language=1033)]");
}

TEST_F(FormatterTest, FolderTextInAReaderErrorIsShownUnchanged) {
    // The folder name holds conversions itself, so passing the finished error through the
    // formatter would alter it or read values that were never given.
    const std::string odd = root() + "/%s%n%d";
    qel::test::makeDirs(odd);
    CErr e;
    e.SetSlot(Layer::User, "Initialize", 1);
    NoticeCapture capture;
    EXPECT_EQ(0, e.SetResourceInfo(1033, odd, true, false));
    const std::string tail = "File not found.(Language=1033,Path=" + odd + "/QelComm.dll_1033.ini)";
    ASSERT_GE(e.Message.size(), tail.size());
    EXPECT_EQ(e.Message.substr(e.Message.size() - tail.size()), tail);
    ASSERT_EQ(capture.notices.size(), 1u);
    EXPECT_NE(capture.notices[0].second.find(odd), std::string::npos);
}

TEST_F(FormatterTest, ConversionsScanner) {
    // The result is one letter per conversion in order, with %% skipped. An empty string means a
    // valid text without conversions, whereas no value means the text has a form that is not
    // accepted.
    EXPECT_EQ(Conversions("a %d b %s c %%"), "ds");
    EXPECT_EQ(Conversions(""), "");
    EXPECT_FALSE(Conversions("%").has_value());
    EXPECT_FALSE(Conversions("%ld").has_value());
    EXPECT_FALSE(Conversions("%.3s").has_value());
    EXPECT_FALSE(Conversions("%u").has_value());
}

// ---- the delivered files ----

std::map<std::string, std::string> entries(const std::string& file, const char* section) {
    // A repeated key keeps its last value, so the size of the map counts distinct keys.
    std::map<std::string, std::string> m;
    for (auto& [k, v] : qel::profile::sectionEntries(file, section)) m[k] = v;
    return m;
}

TEST_F(ReaderTest, EnglishFileEqualsTheBuiltInTable) {
    const auto en = entries(file1033(), "1033");
    EXPECT_EQ(en.size(), 127u);
    EXPECT_EQ(BuiltinMessages().size(), 127u);
    for (const BuiltinMessage& m : BuiltinMessages()) {
        auto it = en.find(std::to_string(m.number));
        // Stops the test before the end iterator is dereferenced below.
        ASSERT_NE(it, en.end()) << m.number;
        EXPECT_EQ(it->second, m.text) << m.number;
    }
    EXPECT_EQ(Conversions(BuiltinText(35)), "sdd");
    EXPECT_EQ(Conversions(en.at("35")), "sdd");
    EXPECT_EQ(en.at("29"), "Investigate the serial line or I/F board of Quessa");
    EXPECT_EQ(en.at("2003"), "A file/folder name is too long.(%s)");
    // Joined directly: neither text may rely on a blank the reader would trim.
    EXPECT_EQ(en.at("2112") + en.at("2113"),
              "The access code was refused by the CNC.(Check the access code set for this "
              "machine.)");
}

TEST_F(ReaderTest, JapaneseFileHasTheSameKeysAndConversions) {
    const auto ja = entries(file1041(), "1041");
    EXPECT_EQ(ja.size(), 127u);
    for (const BuiltinMessage& m : BuiltinMessages()) {
        auto it = ja.find(std::to_string(m.number));
        ASSERT_NE(it, ja.end()) << m.number;
        EXPECT_TRUE(validUtf8(it->second)) << m.number;
        const auto convs = Conversions(it->second);
        ASSERT_TRUE(convs.has_value()) << m.number;
        // The translation must keep the order of the conversions as well as their number, because
        // the values are passed in the same order for both languages.
        EXPECT_EQ(*convs, *Conversions(m.text)) << m.number;
        // Texts 100 and 101 are the error code suffixes, which may be identical in both languages.
        if (m.number != 100 && m.number != 101) {
            EXPECT_NE(it->second, m.text) << m.number << " is not translated";
        }
    }
    // Each file carries its texts under its own language number, so reading the Japanese file with
    // the English section must find nothing.
    EXPECT_TRUE(entries(file1041(), "1033").empty());
}

}  // namespace
