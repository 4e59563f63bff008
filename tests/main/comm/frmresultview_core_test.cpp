// The result view without widgets: the rows and counts of a result file, an empty or
// unreadable file, and the layout in twips.
#include "dialogfixture.h"

#include <gtest/gtest.h>

namespace qel::comm::test {
namespace {

// Each test writes a result file through view(), which builds a fresh core on it, and then calls
// that core directly. The core hands its answers back through the rows and counts members, through
// the session and, for errors, through the prompt, so no widget is needed.
class ResultViewTest : public DialogTest {
protected:
    // The reference lasts until the next call, which replaces core_ and destroys the core returned
    // before. The file in the work folder is overwritten each time too.
    FrmResultViewCore& view(const std::string& contents, const std::string& folder = "/F/") {
        session.gResultFile = work() + "/result.ini";
        qel::test::writeFile(session.gResultFile, contents);
        session.gResultFolder = folder;
        core_ = std::make_unique<FrmResultViewCore>(*ctx, session, mainWindow);
        return *core_;
    }
    std::unique_ptr<FrmResultViewCore> core_;
    // Filled by Add_ResultList_ListView4. GoogleTest makes a new fixture for each test, so both
    // start out empty, but two calls within one test share them.
    std::vector<ResultRow> rows;
    ResultCounts counts;
};

TEST_F(ResultViewTest, RowsAndCountsOfEveryKindOfLine) {
    // A line reads path;process;error;message. The message is all that follows the third
    // semicolon, so "no room; really" keeps its own. E.NC has no fields at all, and D.NC has a
    // process number without a text.
    const std::string file =
        "/F/;0;0;\r\n"
        "/F/A.NC;1;0;\r\n"
        "/F/B.NC;2;0;kept as it was\r\n"
        "/F/C.NC;2;5;cannot read\r\n"
        "/F/D.NC;9;0;\r\n"
        "/F/E.NC\r\n"
        "/F/SUB/;0;7;no room; really\r\n"
        "/F/NEW.NC;0;0;\r\n";
    ASSERT_TRUE(view(file).Add_ResultList_ListView4(rows, counts));
    // type and result are text numbers, looked up in the loop. process and message hold the final
    // strings, because an unknown process is shown as its bare number, "9".
    struct Row {
        const char* name;
        const char* icon;
        int32_t type, result;
        std::string process, message;
    } expected[] = {
        {"/", "CLOSED", 149, 439, text(440), ""},
        {"A.NC", "UNDEF", 144, 439, text(441), ""},
        {"B.NC", "UNDEF", 144, 439, text(443), "kept as it was"},
        {"C.NC", "UNDEF", 144, 438, text(443), "cannot read"},
        {"D.NC", "UNDEF", 144, 439, "9", ""},
        {"E.NC", "UNDEF", 144, 438, "", ""},
        {"SUB/", "CLOSED", 149, 438, text(440), "no room; really"},
        {"NEW.NC", "UNDEF", 144, 439, text(440), ""},
    };
    // Stops the test on a mismatch, since the loop indexes expected by the size of rows.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].iconKey, expected[i].icon);
        EXPECT_EQ(rows[i].type, text(expected[i].type));
        EXPECT_EQ(rows[i].result, text(expected[i].result));
        EXPECT_EQ(rows[i].process, expected[i].process);
        EXPECT_EQ(rows[i].message, expected[i].message);
    }
    // Index 0 counts folders, 1 files and 2 list files. The eight rows give only six counts, which
    // fits D.NC and E.NC being left out. C.NC shows the failure text in its row, yet no file is
    // counted as failed: its process 2 puts it under pass with B.NC.
    EXPECT_EQ(counts.ok, (std::array<int32_t, 3>{1, 2, 0}));
    EXPECT_EQ(counts.ng, (std::array<int32_t, 3>{1, 0, 0}));
    EXPECT_EQ(counts.pass, (std::array<int32_t, 3>{0, 2, 0}));
    EXPECT_TRUE(session.gRefreshNcNode) << "a folder was created";
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(ResultViewTest, NoFolderCreatedLeavesTheNodeAlone) {
    // Starts out true to prove that the call clears the flag, not merely that it leaves it unset.
    // The folder line has process 1 here, and the process 0 of A.NC does not count because it is a
    // file.
    session.gRefreshNcNode = true;
    ASSERT_TRUE(view("/F/;1;0;\r\n/F/A.NC;0;0;\r\n").Add_ResultList_ListView4(rows, counts));
    EXPECT_FALSE(session.gRefreshNcNode);
}

TEST_F(ResultViewTest, EmptyAndUnreadableFiles) {
    // Empty: an empty view with zero counts and no box.
    EXPECT_TRUE(view("").Add_ResultList_ListView4(rows, counts));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(counts.ok, (std::array<int32_t, 3>{}));
    EXPECT_TRUE(prompt.requests().empty());

    // Unreadable: the reader's own box, nothing else.
    FrmResultViewCore& core = view("x;0;0;\r\n");
    // The path is changed after the core was built: the file name is taken from the session when
    // the list is read, not at construction.
    session.gResultFile = work() + "/missing.ini";
    EXPECT_FALSE(core.Add_ResultList_ListView4(rows, counts));
    EXPECT_TRUE(rows.empty());
    ASSERT_EQ(prompt.requests().size(), 1u);
    // rfind with position 0 is a test for the beginning, so the rest of the message is left open.
    EXPECT_EQ(lastBox().text.rfind("Failed to ReadDownUpResultFile = ", 0), 0u);
}

TEST_F(ResultViewTest, CaptionsByKind) {
    session.gResultKind = 1;
    const ResultViewCaptions c = view("", "//CNC_MEM/USER/").Set_Captions();
    EXPECT_EQ(c.title, "Result downloaded folders");
    EXPECT_EQ(c.first, "Selected folder:");
    EXPECT_EQ(c.second, "//CNC_MEM/USER/");
    EXPECT_EQ(c.rows, (std::array<std::string, 3>{"Success:", "Failure:", "Skip:"}));
    EXPECT_EQ(c.objects, (std::array<std::string, 3>{" Folder", " File", " List File"}));
    EXPECT_EQ(c.columns, (std::array<std::string, 5>{"File Name", "Type", "Process", "Result", "Error Message"}));
    // The same core is asked again, so the kind too must be read from the session at each call.
    session.gResultKind = 0;
    EXPECT_EQ(core_->Set_Captions().title, "Result uploaded folders");
}

TEST_F(ResultViewTest, LayoutInLettersW) {
    // Owns the fake items; the layout struct holds bare pointers into it, so it must outlive every
    // call that uses them.
    std::vector<std::unique_ptr<FakeItem>> owned;
    const auto item = [&](const std::string& caption, foundation::LayoutKind kind = foundation::LayoutKind::Label) {
        owned.push_back(std::make_unique<FakeItem>(kind));
        owned.back()->captionText = caption;
        return owned.back().get();
    };
    ResultViewItems it;
    it.form = item("", foundation::LayoutKind::Other);
    it.lblFirst = item("Selected folder:");
    it.lblSecond = item("/F/");
    it.lvwSource = item("", foundation::LayoutKind::Other);
    it.fraAmount = item("", foundation::LayoutKind::Other);
    it.cmdOK = item("OK", foundation::LayoutKind::CommandButton);
    for (int i = 0; i < 3; ++i) {
        it.lblRes[i] = item(i == 0 ? "Success:" : i == 1 ? "Failure:" : "Skip:");
        it.lblResOK[i] = item("");
        it.lblResNG[i] = item("");
        it.lblResPass[i] = item("");
        it.lblObject[i] = item(" Folder");
    }
    FrmResultViewCore& core = view("");
    core.Arrange_Controls(it);
    const auto right = [](foundation::LayoutItem* i) { return i->left() + i->width(); };
    const auto bottom = [](foundation::LayoutItem* i) { return i->top() + i->height(); };
    // W is 100 x 240 twips here.
    EXPECT_EQ(it.lvwSource->width(), 5000);
    EXPECT_EQ(it.lvwSource->height(), 12 * 240);
    EXPECT_EQ(it.cmdOK->width(), 800);
    EXPECT_EQ(it.lblFirst->left(), 200);
    EXPECT_EQ(it.fraAmount->top(), bottom(it.lvwSource) + 200);
    // The columns of cells, and the column labels under the Skip row.
    EXPECT_EQ(it.lblResNG[0]->left(), it.lblResOK[0]->left());
    EXPECT_EQ(it.lblResPass[1]->top(), it.lblRes[2]->top());
    EXPECT_EQ(it.lblObject[1]->left(), it.lblResPass[1]->left());
    EXPECT_EQ(it.lblObject[1]->top(), bottom(it.lblResPass[1]) + 60);
    // The frame is as wide as the right edge of its last column and as high as the bottom of the
    // column labels, with no margin added: its children are placed relative to the frame itself.
    EXPECT_EQ(it.fraAmount->width(), right(it.lblResOK[2]));
    EXPECT_EQ(it.fraAmount->height(), bottom(it.lblObject[0]));
    EXPECT_EQ(bottom(it.cmdOK), bottom(it.fraAmount));
    EXPECT_EQ(right(it.cmdOK), right(it.lvwSource));
    EXPECT_EQ(it.form->width(), right(it.cmdOK) + 200);
    EXPECT_EQ(it.form->height(), bottom(it.cmdOK) + 200);

    // Larger: the list grows, the button follows the bottom edge; smaller: the minimum.
    it.form->setWidth(it.form->width() + 1000);
    it.form->setHeight(it.form->height() + 600);
    core.Form_Resize(it, true);
    EXPECT_EQ(it.lvwSource->width(), 6000);
    EXPECT_EQ(bottom(it.cmdOK) + 200, it.form->height());
    EXPECT_EQ(it.fraAmount->top(), bottom(it.lvwSource) + 200);
    EXPECT_EQ(right(it.cmdOK), right(it.lvwSource));
    // Form_Moved remembers 700 as the left position. The jump to 900 with a width of 10 is what
    // dragging the left edge too far looks like: the resize restores the minimum width and also
    // puts the left back at 700, so the window does not wander to the right.
    it.form->setLeft(700);
    core.Form_Moved(it);
    it.form->setLeft(900);
    it.form->setWidth(10);
    core.Form_Resize(it, true);
    EXPECT_EQ(it.form->width(), core.mMinWidth);
    EXPECT_EQ(it.form->left(), 700);
}

}  // namespace
}  // namespace qel::comm::test
