// The configuration program's tables and rules without a window: the Ethernet kind table,
// the key filters and leave rules, the command-line numbers and the small text routines.
#include "conftool/commain.h"
#include "conftool/confcontext.h"
#include "conftool/entrychecks.h"
#include "conftool/ethernettype.h"
#include "conftool/fileutil.h"
#include "conftool/inputrules.h"
#include "conftool/textcoder.h"

#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/textcodec.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <functional>
#include <limits>
#include <vector>

namespace qel::conftool {
namespace {

using namespace foundation;

class FakeCombo : public ComboTarget {
public:
    void addItem(const std::string& text) override { items.push_back(text); }
    int count() const override { return static_cast<int>(items.size()); }
    std::string itemText(int index) const override { return items.at(static_cast<std::size_t>(index)); }
    void setCurrentIndex(int index) override { current = index; }
    std::vector<std::string> items;
    int current = -1;
};

// Registers code 1, then 2, then 0, which also becomes the order of the combo rows. The unknown
// string equals the text of code 0, so the fallback for a bad code still finds a row. The table
// reports later errors through prompt, so prompt must outlive it.
EthernetType filledTable(ScriptedResponder& prompt, const std::string& embedded = "Embedded",
                         const std::string& board = "Board") {
    EthernetType t(prompt);
    t.pInitialize(nullptr);
    t.pSetRegDispTable(1, embedded);
    t.pSetRegDispTable(2, board);
    t.pSetRegDispTable(0, "(Unknown)");
    t.pSetUnknownTypeString("(Unknown)");
    return t;
}

TEST(EthernetTypeTest, StoredCodesSelectTheirItemsAndUnknownCodesFallBackWithABox) {
    struct Case {
        int32_t code;
        // A row of the combo, not a code: code 2 was registered second and sits in row 1, code 0
        // was registered last and sits in row 2.
        int selected;
        std::string text;
        std::string box;  // empty: none
    };
    const Case cases[] = {
        {2, 1, "Board", ""},
        {0, 2, "(Unknown)", ""},
        {1, 0, "Embedded", ""},
        {5, 2, "(Unknown)", "EthernetType:pGetDispStr(5)\r\nInvalid procedure call or argument"},
    };
    for (const Case& c : cases) {
        ScriptedResponder prompt;
        // A new responder and table for each case, so a box from one case cannot be counted in the
        // next.
        EthernetType t = filledTable(prompt);
        FakeCombo combo;
        t.pSetDispNameToComboBox(combo);
        ASSERT_EQ(combo.items, (std::vector<std::string>{"Embedded", "Board", "(Unknown)"}));
        std::string shown = t.pSearchDispName(combo, c.code);
        // The fallback text selects its own row: the search looks the text up in the list.
        if (c.box.empty()) {
            EXPECT_EQ(combo.current, c.selected) << c.code;
            EXPECT_EQ(shown, c.text) << c.code;
            EXPECT_TRUE(prompt.requests().empty()) << c.code;
        } else {
            ASSERT_EQ(prompt.requests().size(), 1u);
            EXPECT_EQ(prompt.requests()[0].text, c.box);
            EXPECT_EQ(shown, c.text);
        }
    }
}

TEST(EthernetTypeTest, CodesOfTextsAndEqualTextsFailOnTheSecondCollection) {
    ScriptedResponder prompt;
    EthernetType t = filledTable(prompt);
    // The search by text ignores case. Code 0 is a valid answer here, which is why a miss returns
    // -1 and not 0.
    EXPECT_EQ(t.pGetRegStr("(unknown)"), 0);
    EXPECT_EQ(t.pGetRegStr("board"), 2);
    EXPECT_EQ(t.pGetRegStr("Fibre"), -1);
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "EthernetType:pGetRegStr(Fibre)\r\nInvalid procedure call or argument");

    ScriptedResponder prompt2;
    // The two texts differ only in case, so they collide as keys from text to code but not as
    // entries from code to text. Hence one direction reports an error and keeps code 1, while the
    // other still holds both.
    EthernetType same = filledTable(prompt2, "Port", "PORT");
    ASSERT_FALSE(prompt2.requests().empty());
    EXPECT_NE(prompt2.requests()[0].text.find("mColRegDisp.Add"), std::string::npos);
    // Code 2 keeps a text, but that text leads back to code 1.
    EXPECT_EQ(same.pGetDispStr(2), "PORT");
    EXPECT_EQ(same.pGetRegStr("PORT"), 1);
}

TEST(InputRulesTest, KeyFilters) {
    const std::string japanese13 = [] {
        std::string s;
        for (int i = 0; i < 13; ++i) s += "\xe3\x81\x82";  // 39 bytes
        return s;
    }();
    struct Case {
        const char* what;
        bool pass;
        // Filled while the array is built: the filters have all run before the loop starts, and
        // the loop only compares.
        bool result;
    };
    // The length limits count UTF-8 bytes of the text as it would be after the key: 37 + 3 = 40
    // passes, 39 + 3 = 42 does not. Control keys get no common treatment. Backspace passes the
    // length filter even in a full box, and code 22 passes the length filter but not the digits
    // filter.
    const Case cases[] = {
        {"41st byte of a name", KeyPress_Length('a', std::string(40, 'x'), 40), false},
        {"40th byte of a name", KeyPress_Length('a', std::string(39, 'x'), 40), true},
        {"backspace in a full box", KeyPress_Length(kKeyBackspace, std::string(40, 'x'), 40), true},
        {"14th Japanese character (bytes 40-42)", KeyPress_Length(U'\u3042', japanese13, 40), false},
        {"a Japanese character after 37 bytes", KeyPress_Length(U'\u3042', std::string(37, 'x'), 40), true},
        {"Ctrl+V below the length limit", KeyPress_Length(22, "abc", 40), true},
        {"Ctrl+V in a digits box", KeyPress_NumRange(22, "12", 5), false},
        {"digit in a digits box", KeyPress_NumRange('7', "12", 5), true},
        {"6th digit", KeyPress_NumRange('7', "12345", 5), false},
        {"letter in a digits box", KeyPress_NumRange('a', "", 5), false},
        {"colon in a host box", KeyPress_HostRange(':', "cnc"), false},
        {"underscore in a host box", KeyPress_HostRange('_', "cnc"), false},
        {"blank in a host box", KeyPress_HostRange(' ', "cnc"), false},
        {"dot and dash in a host box", KeyPress_HostRange('.', "a") && KeyPress_HostRange('-', "a"), true},
        {"64th byte of a host", KeyPress_HostRange('a', std::string(63, 'a')), false},
        {"blank in the icon extension", KeyPress_TabSpace(' '), false},
        {"tab in the icon extension", KeyPress_TabSpace(kKeyTab), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.pass, c.result) << c.what;
}

TEST(InputRulesTest, LeaveRules) {
    struct Case {
        std::string text;
        int32_t min, max;
        bool cancel;
        std::string after;
    };
    // Both bounds are inclusive. A number outside them is refused and replaced by the nearer
    // bound, so 80 becomes 1024 and 601 becomes 600. Blank text is refused as well but stays as it
    // was, since it has no nearer bound.
    const Case cases[] = {
        {"80", 1024, 65535, true, "1024"},   {"99999", 1024, 65535, true, "65535"},
        {"8193", 1024, 65535, false, "8193"}, {"601", 0, 600, true, "600"},
        {"0", 0, 600, false, "0"},           {"", 1, 65535, true, ""},
        {"  ", 1, 65535, true, "  "},
    };
    for (const Case& c : cases) {
        // The rule edits its argument in place, so it gets a copy and the case table stays
        // constant.
        std::string text = c.text;
        EXPECT_EQ(Validate_NumRange(text, c.min, c.max), c.cancel) << c.text;
        EXPECT_EQ(text, c.after) << c.text;
    }
    // True means refused, as with the range rule. Blanks alone count as empty; blanks around a
    // letter do not.
    EXPECT_TRUE(Validate_Null("   "));
    EXPECT_FALSE(Validate_Null(" a "));
}

TEST(ComMainTest, OptionNumbersAndTextRoutines) {
    // The whole text must be one decimal number that fits 32 signed bits, so 2147483647 passes and
    // 2147483648 throws. The last bad text exceeds even 64 bits, so an overflow during the
    // conversion itself must end in the same error.
    EXPECT_EQ(comMain_ParseOptionNumber("8"), 8);
    EXPECT_EQ(comMain_ParseOptionNumber("+4"), 4);
    EXPECT_EQ(comMain_ParseOptionNumber("-1"), -1);
    EXPECT_EQ(comMain_ParseOptionNumber("2147483647"), 2147483647);
    for (const char* bad : {"abc", "", "1 2", "0x8", "1.5", "+", "2147483648", "99999999999999999999"})
        EXPECT_THROW(comMain_ParseOptionNumber(bad), RtError) << bad;

    // The length 7 is given because a string built from the literal alone would end at the
    // embedded NUL. A text without a NUL throws, yet the empty text is accepted and comes back
    // empty.
    EXPECT_EQ(comMain_TrimNull(std::string("abc\0def", 7)), "abc");
    EXPECT_EQ(comMain_TrimNull(""), "");
    EXPECT_THROW(comMain_TrimNull("no nul"), RtError);
    EXPECT_EQ(comMain_AddLastYen(""), "");
    EXPECT_EQ(comMain_AddLastYen("/a"), "/a/");
    EXPECT_EQ(comMain_AddLastYen("/a/"), "/a/");

    // Captions in running text lose their mnemonic.
    const std::pair<const char*, const char*> captions[] = {
        {"&Backup", "Backup"},
        {"Back&up", "Backup"},
        {"Save && Exit", "Save & Exit"},
        {"\xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF(&B)", "\xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF"},
        {"Plain", "Plain"},
        {"&", ""},
    };
    // A single ampersand is dropped, a doubled one leaves one, and a mnemonic in parentheses goes
    // together with its parentheses. A lone ampersand with nothing after it leaves an empty text.
    for (const auto& [caption, text] : captions) EXPECT_EQ(CaptionText(caption), text) << caption;
}

// ---- version notes of files found on the search path -------------------------------------------

// A 4 KB 64-bit ELF file with one note segment holding the suite's version note (19.0.0.3),
// changed by tamper before it is written.
std::string elfFixture(const std::function<void(Elf64_Ehdr&, Elf64_Phdr&, Elf64_Nhdr&)>& tamper = {}) {
    // The parts lie back to back: 64 bytes of ELF header, 56 of program header, then the note at
    // offset 120 with 12 bytes of header, 8 of name and 16 of description. The rest of the file is
    // zero.
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = EM_X86_64;
    eh.e_phoff = sizeof(Elf64_Ehdr);
    eh.e_phentsize = sizeof(Elf64_Phdr);
    eh.e_phnum = 1;
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    Elf64_Phdr ph{};
    ph.p_type = PT_NOTE;
    ph.p_offset = sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr);
    ph.p_filesz = sizeof(Elf64_Nhdr) + 8 + 16;
    Elf64_Nhdr nh{};
    nh.n_namesz = 8;
    nh.n_descsz = 16;
    nh.n_type = kVersionNoteType;
    // Runs before the copies and changes only the headers. The note is written at its fixed place
    // below whatever offsets the headers claim, so a spoiled offset cannot make this function
    // write outside its buffer.
    if (tamper) tamper(eh, ph, nh);
    std::string file(4096, '\0');
    std::memcpy(file.data(), &eh, sizeof eh);
    std::memcpy(file.data() + sizeof eh, &ph, sizeof ph);
    char* note = file.data() + sizeof eh + sizeof ph;
    std::memcpy(note, &nh, sizeof nh);
    // Seven letters and the literal's NUL make the 8 bytes stated in n_namesz. That is a multiple
    // of 4, so the description follows without padding.
    std::memcpy(note + sizeof nh, "Qelport", 8);
    const uint32_t version[4] = {19, 0, 0, 3};
    std::memcpy(note + sizeof nh + 8, version, sizeof version);
    return file;
}

class VersionNoteTest : public qel::test::QelEnvTest {};

TEST_F(VersionNoteTest, CraftedFilesHaveNoVersionAndNeverCrashTheSearch) {
    const std::string path = work() + "/lib.so";
    uint32_t v[4] = {};
    qel::test::writeFile(path, elfFixture());
    // The unspoiled image has to be readable first; otherwise the refusals below could come from a
    // bad fixture and would prove nothing.
    ASSERT_TRUE(FileUtil::readVersionNote(path, v));
    EXPECT_EQ(std::vector<uint32_t>(v, v + 4), (std::vector<uint32_t>{19, 0, 0, 3}));

    // Unsigned sums beyond this value start again at 0. In the first case the offset is kTop - 56
    // + 1, so adding one 56-byte header gives exactly 0, and a check of that sum against the file
    // size would pass.
    constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
    // The two note sizes are 32-bit fields: 0xFFFFFFFE and 0xFFFFFFFD, rounded up to a multiple of
    // 4 in 32 bits, both become 0 and would look like empty parts.
    const std::pair<const char*, std::function<void(Elf64_Ehdr&, Elf64_Phdr&, Elf64_Nhdr&)>> crafted[] =
        {
            // The end of the program headers wraps around to a small number.
            {"headers wrap",
             [](Elf64_Ehdr& e, Elf64_Phdr&, Elf64_Nhdr&) { e.e_phoff = kTop - sizeof(Elf64_Phdr) + 1; }},
            {"many headers wrap",
             [](Elf64_Ehdr& e, Elf64_Phdr&, Elf64_Nhdr&) {
                 // 65535 headers of 56 bytes take 3669960 bytes. Added to the offset below, this
                 // gives kTop + 64, which wraps to 63 and so looks as if it lay well inside the
                 // 4096 bytes.
                 e.e_phnum = 0xFFFF;
                 e.e_phoff = kTop - 0xFFFFull * sizeof(Elf64_Phdr) + 64;
             }},
            {"headers past the end", [](Elf64_Ehdr& e, Elf64_Phdr&, Elf64_Nhdr&) { e.e_phoff = 4090; }},
            {"odd header size", [](Elf64_Ehdr& e, Elf64_Phdr&, Elf64_Nhdr&) { e.e_phentsize = 32; }},
            // The end of the note segment wraps around.
            {"notes wrap", [](Elf64_Ehdr&, Elf64_Phdr& p, Elf64_Nhdr&) { p.p_offset = kTop - 8; }},
            {"notes past the end",
             [](Elf64_Ehdr&, Elf64_Phdr& p, Elf64_Nhdr&) { p.p_filesz = 1ull << 40; }},
            {"name size wraps",
             [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Nhdr& n) { n.n_namesz = 0xFFFFFFFE; }},
            {"description size wraps",
             [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Nhdr& n) { n.n_descsz = 0xFFFFFFFD; }},
            {"32-bit class",
             [](Elf64_Ehdr& e, Elf64_Phdr&, Elf64_Nhdr&) { e.e_ident[EI_CLASS] = ELFCLASS32; }},
        };
    for (const auto& [what, tamper] : crafted) {
        qel::test::writeFile(path, elfFixture(tamper));
        EXPECT_FALSE(FileUtil::readVersionNote(path, v)) << what;
    }
    // 100 bytes hold the whole ELF header but only 36 of the 56 bytes of the program header it
    // points to.
    qel::test::writeFile(path, elfFixture().substr(0, 100));
    EXPECT_FALSE(FileUtil::readVersionNote(path, v));

    // First on the search path under a missing component's name: found, without a version.
    const std::string folder = work() + "/path";
    qel::test::makeDirs(folder);
    qel::test::writeFile(folder + "/libHoralib.so", elfFixture(crafted[0].second));
    const char* old = std::getenv("PATH");
    // The folder goes in front so that its file is found before any other of that name. The new
    // value is complete before the variable changes, which matters because old points into the
    // environment.
    qel::test::ScopedEnv path1("PATH", folder + ":" + (old ? old : ""));
    FileUtil util;
    std::string found, fileVersion, productVersion;
    ASSERT_TRUE(util.mSearchPath("", "libHoralib.so", "", found));
    EXPECT_EQ(found, folder + "/libHoralib.so");
    EXPECT_FALSE(util.mGetFileVersionInfoString("libHoralib.so", fileVersion, productVersion));
}

// A codec that reverses the text, or fails as told.
class FakeCodec : public TextCodec {
public:
    // The record holds the plain field first and the encoded field right behind it. Encoding reads
    // the first and writes the second, decoding goes the other way.
    int32_t EsEncd(char* record) override { return convert(record, record, record + kCodecPlainSize); }
    int32_t EsDecd(char* record) override { return convert(record, record + kCodecPlainSize, record); }
    // Any value but 0 is returned as it is, and the output field stays untouched.
    int32_t result = 0;
    // Checked before result, so it wins when both are set, as in the last step of the test.
    bool missing = false;
    int calls = 0;
    std::string lastInputField;

private:
    int32_t convert(char* record, const char* in, char* out) {
        ++calls;
        if (missing) throw RtError(kErrFileNotFound, "libVexcode.so: cannot open shared object file");
        // Keeps the whole field and not just the text up to the NUL, so that a test can see the
        // padding. The input starts at the record itself only when encoding, which tells the two
        // field sizes apart.
        lastInputField.assign(in, in == record ? kCodecPlainSize : kCodecEncodedSize);
        if (result != 0) return result;
        // Stops at the first NUL, so the field must contain one; the padding behind it is not
        // reversed.
        std::string s(in);
        std::reverse(s.begin(), s.end());
        std::memcpy(out, s.c_str(), s.size() + 1);
        return 0;
    }
};

TEST(TextCoderTest, FieldsResultsAndAMissingLibrary) {
    ScriptedResponder prompt;
    ConfContext ctx(prompt);
    FakeCodec codec;
    ctx.codec = &codec;
    // Starts with a text so that the empty result proves the output was written.
    std::string out = "x";
    EXPECT_TRUE(frmMain_TextEncoder(ctx, "", out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(codec.calls, 0);

    EXPECT_TRUE(frmMain_TextEncoder(ctx, "1234", out));
    EXPECT_EQ(out, "4321");
    // Four characters, a NUL and 59 blanks make the 64 bytes of the field.
    EXPECT_EQ(codec.lastInputField, std::string("1234") + '\0' + std::string(59, ' '));
    EXPECT_TRUE(frmMain_TextDecoder(ctx, "4321", out));
    EXPECT_EQ(out, "1234");

    // 64 bytes or more are cut to fit the field (63 and a NUL), never inside a character.
    std::string longText(62, 'a');
    // 62 + 3 = 65 bytes. A cut at 63 would keep one byte of the last character, so the whole
    // character goes and 62 bytes remain. A run of one letter reads the same reversed, so the
    // expected text is simply the cut one.
    longText += "\xe3\x81\x82";
    EXPECT_TRUE(frmMain_TextEncoder(ctx, longText, out));
    EXPECT_EQ(out, std::string(62, 'a'));

    // A refusal by result code empties the output and shows no box; telling the user is left to
    // the caller. An exception, as below, becomes a box headed by the routine's name.
    codec.result = 1;
    EXPECT_FALSE(frmMain_TextEncoder(ctx, "1234", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(prompt.requests().empty());

    codec.missing = true;
    EXPECT_FALSE(frmMain_TextDecoder(ctx, "4321", out));
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "frmMain:TextDecoder\r\nlibVexcode.so: cannot open shared object file");
}

}  // namespace
}  // namespace qel::conftool
