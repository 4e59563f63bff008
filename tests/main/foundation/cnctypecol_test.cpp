/*
 * Keeps rows of three names for a CNC type, a key, a display text and a code, and looks up one
 * from another. One call enters a row into three collections, and a name already taken in one of
 * them refuses the whole row. Failures are shown at the prompt, kept as the error message and
 * logged, while a lookup that finds nothing just returns an empty string. A sort by byte value is
 * tested beside this.
 */
#include "foundation/cnctypecol.h"
#include "foundation/loglib.h"
#include "foundation/promptservice.h"

#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace qel::foundation {
namespace {

class CncTypeColTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        ASSERT_EQ(log.OpenLog(work() + "/QelMain.txt"), 0);
        // The log is handed over before the first row, so that a failure while filling the table
        // could be logged.
        col.pInitialize(&log);
        col.pSetRegDispTable("OTHER", "Other", "OTHER");
        col.pSetRegDispTable("KR8eV", "Series 8e-V", "8eV");
        col.pSetRegDispTable("KR64e", "Series 64e", "64e");
    }
    void TearDown() override {
        log.CloseLog();
        QelEnvTest::TearDown();
    }

    ScriptedResponder prompt;
    LogLib log;
    CncTypeCol col{prompt};
};

TEST_F(CncTypeColTest, LookupsBetweenTheThreeNames) {
    EXPECT_EQ(col.pGetDispStr("KR8eV"), "Series 8e-V");
    EXPECT_EQ(col.pGetDispStr("kr8ev"), "Series 8e-V");  // keys ignore case
    EXPECT_EQ(col.pGetRegStr("Series 64e"), "KR64e");
    EXPECT_EQ(col.pGetCncType(" 8eV "), "KR8eV");     // the code is trimmed
    EXPECT_EQ(col.pGetCncType("8EV"), "KR8eV");
    EXPECT_EQ(col.pGetDispStr("KR99"), "");            // unknown: empty, silently
    EXPECT_EQ(col.pGetRegStr("Series 99"), "");
    EXPECT_EQ(col.pGetCncType("99"), "");
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(CncTypeColTest, DuplicateKeyAddsTheRowNowhere) {
    // The key differs from KR8eV in case alone and still counts as a duplicate. The display text
    // and code are new, so finding neither below shows that no part of the row was kept.
    col.pSetRegDispTable("kr8ev", "Series 8e-V new", "8eVn");
    ASSERT_EQ(prompt.requests().size(), 1u);
    const std::string expected =
        "CncTypeCol:pSetRegDispTable(kr8ev,Series 8e-V new,8eVn)\r\nmColDispReg.Add kr8ev\r\n"
        "This key is already associated with an element of this collection";
    EXPECT_EQ(prompt.requests()[0].text, expected);
    EXPECT_EQ(col.pErrorMessage(), expected);
    // In no collection at all.
    EXPECT_EQ(col.pGetRegStr("Series 8e-V new"), "");
    EXPECT_EQ(col.pGetCncType("8eVn"), "");
    EXPECT_EQ(col.mColRegDisp().size(), 3u);
    EXPECT_EQ(col.mColDispReg().size(), 3u);
    EXPECT_EQ(col.mColCncType().size(), 3u);
    EXPECT_EQ(col.pGetDispStr("KR8eV"), "Series 8e-V");

    // In these rows the key is free and another name clashes, and step is the add that the report
    // must name.
    struct Case {
        const char* reg;
        const char* disp;
        const char* type;
        const char* step;
    } cases[] = {
        {"KRnew", "SERIES 64E", "new", "mColRegDisp.Add SERIES 64E"},
        {"KRnew", "Series new", "64E", "mColCncType.Add 64E"},
    };
    for (const Case& c : cases) {
        prompt.clear();
        col.pSetRegDispTable(c.reg, c.disp, c.type);
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_NE(prompt.requests()[0].text.find(std::string("\r\n") + c.step + "\r\n"), std::string::npos);
        // The free key must not stay behind when a later name is refused.
        EXPECT_EQ(col.pGetDispStr(c.reg), "");
    }
    std::vector<std::string> texts = test::logTexts(work() + "/QelMain.txt");
    // One entry for the duplicate key and one for each of the two rows above.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "CncTypeCol:pSetRegDispTable(kr8ev,Series 8e-V new,8eVn)\\nmColDispReg.Add kr8ev\\n"
                        "This key is already associated with an element of this collection");
}

TEST_F(CncTypeColTest, SelectionsortOrdersByByteValue) {
    std::vector<std::string> v = {"b", "Series 8e-W", "Series 8e-B/C", "a", "B", "Ä", "b"};
    // Both bounds are inclusive, hence size minus 1. Capitals sort before small letters, and Ä
    // comes last because its first UTF-8 byte is above the ASCII range.
    col.Selectionsort(v, 0, static_cast<int>(v.size()) - 1);
    EXPECT_EQ(v, (std::vector<std::string>{"B", "Series 8e-B/C", "Series 8e-W", "a", "b", "b", "Ä"}));

    std::vector<std::string> part = {"z", "y", "x", "w"};
    // Only y and x at indexes 1 and 2 are sorted; z and w keep their places.
    col.Selectionsort(part, 1, 2);
    EXPECT_EQ(part, (std::vector<std::string>{"z", "x", "y", "w"}));
    EXPECT_TRUE(prompt.requests().empty());

    // Index 9 is beyond the four elements. The error is reported at the prompt and does not reach
    // the caller as an exception.
    col.Selectionsort(part, 0, 9);
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "CncTypeCol:Selectionsort()\r\nSubscript out of range");
}

}  // namespace
}  // namespace qel::foundation
