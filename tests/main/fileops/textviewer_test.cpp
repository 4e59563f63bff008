// The viewer's reading: sizes around the limit, line ends, UTF-8 across block borders and
// the cut, and the two failures.
#include "fileops/textviewer.h"

#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qel::fileops {
namespace {

class ViewerRead : public qel::test::QelEnvTest {
protected:
    std::string fixture(const std::string& name, const std::string& bytes) {
        const std::string path = work() + "/" + name;
        std::filesystem::create_directories(work());
        qel::test::writeFile(path, bytes);
        return path;
    }
};

// Text of n bytes with a line end every 64 bytes (LF), so the size counts every byte.
std::string lines(std::size_t n) {
    std::string s;
    while (s.size() < n) s += s.size() % 64 == 63 ? '\n' : 'x';
    return s;
}

TEST_F(ViewerRead, SizesAroundTheLimit) {
    struct Case {
        std::size_t size;
        std::size_t shown;  // bytes of the file shown
        bool oversize;
    };
    const Case cases[] = {{0, 0, false},          {1, 1, false},          {600, 600, false},
                          {32768, 32768, false},  {32769, 32769, false},  {32770, 32769, true},
                          {40000, 32769, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = lines(c.size);
        const ViewerText r = Load_TextFile(fixture("f" + std::to_string(c.size), bytes));
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.oversize, c.oversize);
        EXPECT_EQ(r.text, ConvToCrLf(bytes.substr(0, c.shown)));
    }
}

TEST_F(ViewerRead, LineEndsFollowTheRuleOfCrLf) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\rc", "abc"},
        {"a\r\r\nb", "a\r\nb"},
    };
    for (const Case& c : cases) {
        const ViewerText r = Load_TextFile(fixture("ends", c.bytes));
        EXPECT_EQ(r.text, c.text);
    }
}

TEST_F(ViewerRead, JapaneseTextStaysWholeAcrossBlocksAndLosesOnlyTheCharacterCutAtTheLimit) {
    const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // two characters of three bytes
    // One character spans bytes 255 to 257, across the first block's end.
    const std::string across = std::string(255, 'a') + nihon + "\n";
    EXPECT_EQ(Load_TextFile(fixture("ja1", across)).text, ConvToCrLf(across));

    // The cut after 32769 bytes falls inside a character: it is left out, nothing else is.
    for (std::size_t lead : {32767u, 32768u}) {
        SCOPED_TRACE(lead);
        const std::string bytes = std::string(lead, 'a') + nihon + std::string(8000, 'b');
        const ViewerText r = Load_TextFile(fixture("ja2", bytes));
        EXPECT_TRUE(r.oversize);
        EXPECT_EQ(r.text, std::string(lead, 'a'));
    }
    // A character that ends exactly at the cut stays.
    const std::string fits = std::string(32766, 'a') + nihon + std::string(8000, 'b');
    EXPECT_EQ(Load_TextFile(fixture("ja3", fits)).text, std::string(32766, 'a') + "\xE6\x97\xA5");
}

TEST_F(ViewerRead, AMissingFileFailsToOpenAndAFolderFailsToRead) {
    const ViewerText missing = Load_TextFile(work() + "/none.txt");
    EXPECT_EQ(missing.error, kErrViewerOpen);
    EXPECT_EQ(missing.errorText, "No such file or directory");
    std::filesystem::create_directories(work() + "/folder");
    const ViewerText folder = Load_TextFile(work() + "/folder");
    EXPECT_EQ(folder.error, kErrViewerRead);
    EXPECT_EQ(folder.errorText, "Is a directory");
    EXPECT_TRUE(folder.text.empty());
}

}  // namespace
}  // namespace qel::fileops
