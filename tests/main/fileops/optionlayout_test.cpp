// The options dialog's layout with a fixed text measure (100 twips a character, 240 a line).
#include "fileops/optionlayout.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace qel::fileops {
namespace {

using foundation::LayoutKind;

// Checks the arithmetic of ArrangeOptionControls without real widgets or fonts. The fake items
// hold a rectangle and a caption and measure text by a fixed rule, so expected widths can be
// worked out by hand. The fake view hands them out by name and records what the layout hides and
// raises. A test changes captions before building the view, because the items take them over then,
// and margins before arranging; afterwards it compares the rectangles.
class FakeItem : public foundation::LayoutItem {
public:
    FakeItem(LayoutKind kind, std::string caption) : kind_(kind), caption_(std::move(caption)) {}
    double left() const override { return l; }
    double top() const override { return t; }
    double width() const override { return w; }
    double height() const override { return h; }
    void setLeft(double v) override { l = v; }
    void setTop(double v) override { t = v; }
    void setWidth(double v) override { w = v; }
    void setHeight(double v) override { h = v; }
    LayoutKind kind() const override { return kind_; }
    std::string caption() const override { return caption_; }
    foundation::TextExtent textMargins() const override { return margins; }
    // Width goes by the number of bytes, so "OK" is 200 wide. The height is one line whatever the
    // text.
    foundation::TextExtent measure(const std::string& text) const override {
        return {100.0 * static_cast<double>(text.size()), 240};
    }
    double right() const { return l + w; }
    double bottom() const { return t + h; }

    // Open to the tests, which preset a height or margins and read the rectangles directly.
    double l = 0, t = 0, w = 0, h = 0;
    foundation::TextExtent margins;

private:
    LayoutKind kind_;
    std::string caption_;
};

// The English captions as the dialog sets them.
std::map<std::string, std::pair<LayoutKind, std::string>> englishControls() {
    using K = LayoutKind;
    // Has an entry for the hidden controls too, because the layout still looks them up. The keys
    // are the names the layout asks for, with the index in brackets.
    return {
        {"form", {K::Other, "Option"}},
        {"sstOption", {K::Other, ""}},
        {"cmdOK", {K::CommandButton, "OK"}},
        {"cmdCAN", {K::CommandButton, "Cancel(&C)"}},
        {"fraOption(0)", {K::Other, "File List"}},
        {"fraOption(1)", {K::Other, "File View"}},
        {"fraOption(2)", {K::Other, "File Edit"}},
        {"fraOption(3)", {K::Other, "Communication"}},
        {"fraOption(4)", {K::Other, "Machine List"}},
        {"fraOptionSub(0)", {K::Other, ""}},
        {"fraOptionSub(1)", {K::Other, ""}},
        {"fraOptionSub(2)", {K::Other, "Program Management"}},
        {"fraOptionSub(3)", {K::Other, "Double click on PC file list"}},
        {"fraOptionSub(4)", {K::Other, "Double click on lower file list"}},
        {"fraOptionSub(5)", {K::Other, "Data Server file transfer type"}},
        {"chkOption(0)", {K::CheckBox, "Refresh file list before sort"}},
        {"chkOption(1)", {K::CheckBox, "Not display message at page move"}},
        {"chkOption(2)", {K::CheckBox, "Connect to multi paths CNC"}},
        {"chkOption(3)", {K::CheckBox, "Display machine which was set up for communication."}},
        {"chkOption(4)", {K::CheckBox, "Communicate to machine when click machine list or ftp server list"}},
        {"chkOption(5)", {K::CheckBox, "Display Data Server tree view at high speed."}},
        {"chkOption(22)", {K::CheckBox, "Display Program Folders tree view at high speed."}},
        {"lblOption(0)", {K::Label, "Number of displayed files in a page (from 100 to 5000):"}},
        {"lblOption(1)", {K::Label, "Viewer command:"}},
        {"lblOption(2)", {K::Label, "Editor command:"}},
        {"txtOption(0)", {K::TextBox, ""}},
        {"txtOption(1)", {K::TextBox, ""}},
        {"txtOption(2)", {K::TextBox, ""}},
        {"cmdOption(0)", {K::CommandButton, "..."}},
        {"cmdOption(1)", {K::CommandButton, "..."}},
        {"optOption(0)", {K::OptionButton, "Not Specify Viewer"}},
        {"optOption(1)", {K::OptionButton, "Specify Viewer"}},
        {"optOption(2)", {K::OptionButton, "Not Specify Editor"}},
        {"optOption(3)", {K::OptionButton, "Specify Editor"}},
        {"optOption(4)", {K::OptionButton, "Each Folder of every paths"}},
        {"optOption(5)", {K::OptionButton, "Same Folder"}},
        {"optOption(6)", {K::OptionButton, "Do nothing"}},
        {"optOption(7)", {K::OptionButton, "View"}},
        {"optOption(8)", {K::OptionButton, "Edit"}},
        {"optOption(9)", {K::OptionButton, "Do nothing"}},
        {"optOption(10)", {K::OptionButton, "View"}},
        {"optOption(11)", {K::OptionButton, "Edit"}},
        {"optOption(12)", {K::OptionButton, "TEXT"}},
        {"optOption(13)", {K::OptionButton, "BINARY"}},
    };
}

// Stands in for the dialog. It owns the items and keeps a record of visibility and stacking, so a
// test can check both without a window.
class FakeView : public OptionLayoutView {
public:
    explicit FakeView(const std::map<std::string, std::pair<LayoutKind, std::string>>& controls) {
        // Copies kind and caption into a new item, so later changes to the table do not reach this
        // view.
        for (const auto& [name, c] : controls) items[name] = std::make_unique<FakeItem>(c.first, c.second);
        // The tab control's design height.
        items["sstOption"]->h = kTabMinHeight;
    }
    // An unknown name throws, so a misspelt control fails the test instead of creating an empty
    // item.
    FakeItem& at(const std::string& name) { return *items.at(name); }
    foundation::LayoutItem& item(const std::string& name) override { return at(name); }
    void setVisible(const std::string& name, bool visible) override {
        // Looked up just for the exception an unknown name raises; without it a wrong name would
        // enter the set unnoticed.
        at(name);
        // Showing a control again removes it from the set, so the set tells the final state and
        // not the history.
        if (visible) hidden.erase(name);
        else hidden.insert(name);
    }
    // Keeps the order of the calls, as the one raised last lies on top.
    void raise(const std::string& name) override { raised.push_back(name); }

    std::map<std::string, std::unique_ptr<FakeItem>> items;
    std::set<std::string> hidden;
    std::vector<std::string> raised;
};

TEST(OptionLayout, EnglishCaptionsWithAFixedMeasure) {
    FakeView v(englishControls());
    ArrangeOptionControls(v);

    // Hidden controls are still measured and placed: fraOption(4) has the common frame width
    // below, and the caption of the hidden chkOption(4) sets the width of its whole column.
    EXPECT_EQ(v.hidden, (std::set<std::string>{"fraOption(4)", "chkOption(3)", "fraOptionSub(4)", "optOption(9)",
                                               "optOption(10)", "optOption(11)", "chkOption(2)", "chkOption(4)",
                                               "fraOptionSub(2)"}));
    // These two buttons stand on the top edges of their inner frames, so they must lie above them
    // to be seen and clicked.
    EXPECT_EQ(v.raised, (std::vector<std::string>{"optOption(1)", "optOption(3)"}));

    // The Communication tab's boxes all take the width of the hidden box's long caption (65
    // characters).
    for (const char* c : {"chkOption(2)", "chkOption(4)", "chkOption(5)", "chkOption(22)"}) {
        SCOPED_TRACE(c);
        // 65 characters measure 6500; with a fifth added and 260 more that makes 8060. The height
        // is one line and 40, so 280.
        EXPECT_DOUBLE_EQ(v.at(c).w, 1.2 * 6500 + 260);
        EXPECT_DOUBLE_EQ(v.at(c).h, 240 + 40);
    }
    // The widest frame is the viewer's: label 1500, gap 100, box of 33 letters 3300, button
    // 300, margins 200 inside both frames.
    const double W = 200 + (200 + 1500 + 100 + 3300 + 300 + 200) + 200;
    // All frames share the widest one's width, the hidden frame 4 included.
    for (int i = 0; i <= 4; ++i) EXPECT_DOUBLE_EQ(v.at("fraOption(" + std::to_string(i) + ")").w, W) << i;
    EXPECT_DOUBLE_EQ(v.at("fraOption(0)").l, 120);
    EXPECT_DOUBLE_EQ(v.at("fraOption(0)").t, 480);
    EXPECT_DOUBLE_EQ(v.at("fraOption(2)").t, 2220);

    FakeItem& tab = v.at("sstOption");
    EXPECT_DOUBLE_EQ(tab.l, 120);
    EXPECT_DOUBLE_EQ(tab.t, 120);
    // With W at 6000 the tab control is 6320 wide, so its right edge lies at 6440.
    EXPECT_DOUBLE_EQ(tab.w, W + 320);
    EXPECT_GE(tab.h, 4215);

    FakeItem& ok = v.at("cmdOK");
    FakeItem& cancel = v.at("cmdCAN");
    // The ampersand marks the shortcut key and takes no room, so 9 characters count and the width
    // is 1800.
    EXPECT_DOUBLE_EQ(cancel.w, 2 * 900);  // "Cancel(C)" is the wider caption, measured twice
    EXPECT_DOUBLE_EQ(ok.w, cancel.w);
    EXPECT_DOUBLE_EQ(ok.h, 480);
    EXPECT_DOUBLE_EQ(cancel.t, tab.bottom() + 100);
    // The buttons are placed from the right: Cancel runs from 4640 to 6440, and OK ends 100 before
    // it, at 4540.
    EXPECT_DOUBLE_EQ(cancel.right(), tab.right());
    EXPECT_DOUBLE_EQ(ok.t, cancel.t);
    EXPECT_DOUBLE_EQ(ok.right() + 100, cancel.l);
    FakeItem& form = v.at("form");
    // The dialog's size follows from Cancel, the control farthest to the right and bottom: 6440 +
    // 200 = 6640 wide.
    EXPECT_DOUBLE_EQ(form.w, cancel.right() + 200);
    EXPECT_DOUBLE_EQ(form.h, cancel.bottom() + 200);

    // The double-click buttons read left to right "View", "Edit", "Do nothing".
    EXPECT_LT(v.at("optOption(7)").l, v.at("optOption(8)").l);
    EXPECT_LT(v.at("optOption(8)").l, v.at("optOption(6)").l);
    // "Specify Viewer" stands on the top edge of its inner frame.
    EXPECT_DOUBLE_EQ(v.at("fraOptionSub(0)").t, v.at("optOption(1)").t);
    EXPECT_DOUBLE_EQ(v.at("fraOptionSub(0)").l, 200);
}

TEST(OptionLayout, BrowseButtonsAreNeverLowerOrNarrowerThanTheirBoxes) {
    auto controls = englishControls();
    // One character measures 100, less than the 240 of its height, so the button is widened to a
    // square of 240.
    controls["cmdOption(0)"].second = ".";      // narrower than its height
    controls["cmdOption(1)"].second = "Browse";  // wider than its height
    FakeView v(controls);
    ArrangeOptionControls(v);
    for (int i = 0; i < 2; ++i) {
        FakeItem& button = v.at("cmdOption(" + std::to_string(i) + ")");
        // Button i serves text box i + 1, because box 0 is the page size and has no button.
        FakeItem& box = v.at("txtOption(" + std::to_string(i + 1) + ")");
        EXPECT_DOUBLE_EQ(button.h, box.h) << i;
        EXPECT_GE(button.w, button.h) << i;
        // The button touches its box without a gap.
        EXPECT_DOUBLE_EQ(button.l, box.right()) << i;
    }
    EXPECT_DOUBLE_EQ(v.at("cmdOption(0)").w, 240);
    // "Browse" measures 600, which is already more than the height, so its own width stands.
    EXPECT_DOUBLE_EQ(v.at("cmdOption(1)").w, 600);
}

// The viewer's and the editor's boxes start from one edge whatever their captions' lengths; each
// text box holds its line inside its frame, its label level with it.
TEST(OptionLayout, CommandRowsStartFromOneEdgeWithTheirLabelsLevel) {
    auto controls = englishControls();
    // 700 wide against 1500 for the viewer's label. The editor's box must still start where the
    // viewer's does.
    controls["lblOption(2)"].second = "Editor:";
    FakeView v(controls);
    // Set before arranging, since the layout reads the margins then. A box becomes 240 + 120 = 360
    // high.
    for (int i = 0; i < 3; ++i) v.at("txtOption(" + std::to_string(i) + ")").margins = {0, 120};
    ArrangeOptionControls(v);
    EXPECT_DOUBLE_EQ(v.at("txtOption(1)").l, v.at("txtOption(2)").l);
    EXPECT_DOUBLE_EQ(v.at("fraOptionSub(0)").l, v.at("fraOptionSub(1)").l);
    for (int i = 0; i < 3; ++i) {
        const FakeItem& label = v.at("lblOption(" + std::to_string(i) + ")");
        const FakeItem& box = v.at("txtOption(" + std::to_string(i) + ")");
        EXPECT_DOUBLE_EQ(box.h, 240 + 120) << i;
        // Compares the middles, as label and box differ in height: a label 240 high beside a box
        // of 360 starts 60 lower.
        EXPECT_DOUBLE_EQ(label.t + label.h / 2, box.t + box.h / 2) << i;
        EXPECT_GE(box.l, label.right()) << i;
    }
    // The frame for the double click begins below the page size box, so the added height of the
    // box must push it down.
    EXPECT_GE(v.at("fraOptionSub(3)").t, v.at("txtOption(0)").bottom());
}

TEST(OptionLayout, LongerCaptionsWidenFramesTabAndDialog) {
    FakeView english(englishControls());
    ArrangeOptionControls(english);
    auto controls = englishControls();
    // As another language could: a long label before the viewer's command.
    controls["lblOption(1)"].second = std::string(40, 'x');
    // Wider than the usual caption: 12 characters measure 1200, and doubled they give the 2400
    // expected for both buttons.
    controls["cmdCAN"].second = std::string(12, 'x');
    FakeView longer(controls);
    ArrangeOptionControls(longer);
    const double grown = 2500;  // 25 more characters
    for (int i = 0; i <= 4; ++i) {
        const std::string f = "fraOption(" + std::to_string(i) + ")";
        // The viewer's label is in frame 1 alone, yet the others grow by the same amount because
        // they share one width.
        EXPECT_DOUBLE_EQ(longer.at(f).w, english.at(f).w + grown) << f;
    }
    EXPECT_DOUBLE_EQ(longer.at("sstOption").w, english.at("sstOption").w + grown);
    // The wider buttons add nothing here. They are aligned to the right edge of the tab control
    // and grow to the left.
    EXPECT_DOUBLE_EQ(longer.at("form").w, english.at("form").w + grown);
    EXPECT_DOUBLE_EQ(longer.at("cmdCAN").right(), longer.at("sstOption").right());
    EXPECT_DOUBLE_EQ(longer.at("cmdOK").w, 2400);
}

}  // namespace
}  // namespace qel::fileops
