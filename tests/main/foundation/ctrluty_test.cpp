// The control layout in twips over fakes with a fixed metric: 100 twips per character, 240
// per line, 2 x as wide in a bold font.
#include "foundation/ctrluty.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel::foundation {
namespace {

// Keeps its geometry, font and margins in public fields, so tests can set a starting state and
// read the result directly. The setters only store; nothing is clamped or adjusted, so the values
// checked are those the layout code passed in. An item starts either from a kind and caption or
// from a rectangle.
class FakeItem : public LayoutItem {
public:
    FakeItem(LayoutKind k = LayoutKind::Other, std::string cap = "") : k_(k), caption_(std::move(cap)) {}
    FakeItem(double l, double t, double w, double h) : l_(l), t_(t), w_(w), h_(h) {}

    double left() const override { return l_; }
    double top() const override { return t_; }
    double width() const override { return w_; }
    double height() const override { return h_; }
    void setLeft(double v) override { l_ = v; }
    void setTop(double v) override { t_ = v; }
    void setWidth(double v) override { w_ = v; }
    void setHeight(double v) override { h_ = v; }
    LayoutKind kind() const override { return k_; }
    std::string caption() const override { return caption_; }
    LayoutFont font() const override { return font_; }
    void setFont(const LayoutFont& f) override { font_ = f; }
    TextExtent textMargins() const override { return margins_; }

    double l_ = 0, t_ = 0, w_ = 0, h_ = 0;
    TextExtent margins_;
    LayoutKind k_ = LayoutKind::Other;
    std::string caption_;
    LayoutFont font_{"Sans", 9, false, false};
};

// A form with a 200-twip border and a 400-twip caption bar around its client area.
class FakeForm : public FakeItem {
public:
    double innerWidth() const override { return w_ - 200; }
    double innerHeight() const override { return h_ - 400; }
    // Width is the longest line times the character width, height is the number of lines times
    // 240. For "ab\ncdef" that gives 400 by 480, or 800 by 480 in bold. Text and font are recorded
    // on each call, so tests can check what was measured and in which font.
    TextExtent measure(const std::string& text) const override {
        measured.push_back(text);
        fontsSeen.push_back(font_);
        std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        std::size_t longest = 0, run = 0;
        for (char c : text) {
            run = c == '\n' ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        return {static_cast<double>(longest) * (font_.bold ? 200 : 100), 240.0 * static_cast<double>(lines)};
    }
    // Mutable because measure() is const and still has to record its calls.
    mutable std::vector<std::string> measured;
    mutable std::vector<LayoutFont> fontsSeen;
};

// The layout calls take no handle: BeginLayout names the form that the later calls measure with
// and place on. It therefore brackets each test, with the form sized beforehand and still alive
// when EndLayout runs.
class CtrlUtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.w_ = 5200;
        form.h_ = 4400;  // client 5000 x 4000
        CTRLUTY_BeginLayout(form, nullptr);
    }
    void TearDown() override { CTRLUTY_EndLayout(); }
    FakeForm form;
};

TEST_F(CtrlUtyTest, SizeToTextByKindAndScale) {
    // w0 and h0 are the size before the call, ws and hs the scales. The label "Name" becomes 400
    // by 240 + 40 = 280; a check box adds 260 to the width, giving 660. A button takes only the
    // scale: 200 * 5 = 1000 and 240 * 2 = 480. A negative scale keeps the larger of the old and
    // new size, and an empty text box is measured with a sample word.
    struct Case {
        const char* name;
        LayoutKind kind;
        std::string caption;
        std::string text;
        double ws, hs;
        double w0, h0;
        double w, h;
        std::string measured;
    } cases[] = {
        {"label drops the first &", LayoutKind::Label, "&Name", "", 1, 1, 0, 0, 400, 280, "Name"},
        {"only the first & goes", LayoutKind::Label, "A&&B", "", 1, 1, 0, 0, 300, 280, "A&B"},
        {"check box", LayoutKind::CheckBox, "&Name", "", 1, 1, 0, 0, 660, 280, "Name"},
        {"option button", LayoutKind::OptionButton, "ab", "", 1, 1, 0, 0, 460, 280, "ab"},
        {"button scaled", LayoutKind::CommandButton, "OK", "", 5, 2, 0, 0, 1000, 480, "OK"},
        {"text box appends w", LayoutKind::TextBox, "ab", "", 1, 1, 0, 0, 300, 240, "abw"},
        {"empty text box", LayoutKind::TextBox, "", "", 1, 1, 0, 0, 700, 240, "Agjpqyw"},
        {"given text wins", LayoutKind::Label, "caption", "xy", 1, 1, 0, 0, 200, 280, "xy"},
        {"negative scale grows", LayoutKind::Label, "abc", "", -1, -1, 100, 100, 300, 280, "abc"},
        {"negative scale never shrinks", LayoutKind::Label, "abc", "", -1, -1, 900, 500, 900, 500, "abc"},
        {"scale 0 leaves that side", LayoutKind::Label, "abc", "", 0, 1, 777, 0, 777, 280, "abc"},
        {"two lines", LayoutKind::Label, "ab\ncdef", "", 1, 1, 0, 0, 400, 520, "ab\ncdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeItem ctl(c.kind, c.caption);
        ctl.w_ = c.w0;
        ctl.h_ = c.h0;
        CTRLUTY_SizeToText(ctl, c.text, c.ws, c.hs);
        EXPECT_EQ(ctl.width(), c.w);
        EXPECT_EQ(ctl.height(), c.h);
        EXPECT_EQ(form.measured.back(), c.measured);
    }
}

// A control whose own margins (the style's check mark, a bevel) need more than the sizes of
// the layout allow gets its caption with them; where the layout's size holds the caption, it
// stays. A text box is sized as its text says.
TEST_F(CtrlUtyTest, SizeToTextNeverCutsTheCaptionInsideTheControlsOwnMargins) {
    // The larger of two sizes wins. For the first check box the layout gives 200 + 260 = 460 and
    // the caption with its margins needs 200 + 300 = 500. The added blank gives 700 + 260 = 960,
    // which already covers 600 + 300. "&Yes && no" counts as the eight characters of "Yes & no",
    // so 800 + 400 = 1200.
    struct Case {
        const char* name;
        LayoutKind kind;
        std::string caption;
        std::string text;
        double ws, hs;
        TextExtent margins;
        double w, h;
    } cases[] = {
        {"a wider check mark", LayoutKind::CheckBox, "ab", "", 1, 1, {300, 0}, 500, 280},
        {"a blank is room", LayoutKind::CheckBox, "abcdef", "abcdef ", 1, 1, {300, 0}, 960, 280},
        {"a button's bevel", LayoutKind::CommandButton, "...", "", 1, 1, {30, 60}, 330, 300},
        {"a button twice its text", LayoutKind::CommandButton, "OK", "", 2, 2, {30, 60}, 400, 480},
        {"marks are no text", LayoutKind::OptionButton, "&Yes && no", "", 1, 1, {400, 0}, 1200, 280},
        {"a text box", LayoutKind::TextBox, "ab", "", 1, 1, {300, 300}, 300, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeItem ctl(c.kind, c.caption);
        ctl.margins_ = c.margins;
        CTRLUTY_SizeToText(ctl, c.text, c.ws, c.hs);
        EXPECT_EQ(ctl.width(), c.w);
        EXPECT_EQ(ctl.height(), c.h);
    }
}

// A text box gets a line of its font and its frame around it, whatever its text and size were;
// a label beside a taller or a lower box moves to share its vertical middle.
TEST_F(CtrlUtyTest, LineBoxHoldsItsLineInsideItsFrameAndLabelsCentreOnIt) {
    FakeItem box(LayoutKind::TextBox, "a very long name");
    box.w_ = 1234;
    box.h_ = 100;
    box.margins_ = {90, 120};
    sizeLineBox(box);
    EXPECT_EQ(box.width(), 1234);
    EXPECT_EQ(box.height(), 240 + 120);
    // The height comes from a fixed sample and not from the box's own long name, so boxes in the
    // same font and frame get the same height.
    EXPECT_EQ(form.measured.back(), "Agjpqyw");

    // The top is the box's top plus half the difference in height: 600 + (360 - 240) / 2 = 660.
    // For a label taller than its box the difference is negative, 600 + (200 - 280) / 2 = 560, so
    // it starts above the box.
    struct Case {
        double boxTop, boxHeight, labelHeight, labelTop;
    } cases[] = {{600, 360, 240, 660}, {600, 200, 280, 560}, {0, 300, 300, 0}};
    for (const Case& c : cases) {
        FakeItem b(500, c.boxTop, 900, c.boxHeight);
        FakeItem label(0, 9999, 400, c.labelHeight);
        centreOnRow(label, b);
        EXPECT_EQ(label.top(), c.labelTop) << c.boxTop << " " << c.boxHeight;
        EXPECT_EQ(label.left(), 0);
    }
}

TEST_F(CtrlUtyTest, MeasuresInTheControlsFontAndEndRestoresTheFormsFont) {
    FakeItem bold(LayoutKind::Label, "abc");
    bold.font_ = {"Serif", 12, true, false};
    CTRLUTY_SizeToText(bold, "", 1, 1);
    // The form does the measuring, so it has to take on the control's font for the call. The width
    // confirms it: three characters at the bold 200 make 600.
    EXPECT_EQ(form.fontsSeen.back(), bold.font_);
    EXPECT_EQ(bold.width(), 600);
    CTRLUTY_EndLayout();
    EXPECT_EQ(form.font(), (LayoutFont{"Sans", 9, false, false}));
    // Begins the layout again so that the EndLayout in TearDown has one to end.
    CTRLUTY_BeginLayout(form, nullptr);
}

TEST_F(CtrlUtyTest, PlaceControlModes) {
    // Control 1000 x 500 at (111, 222); reference 600 x 300 at (1000, 800); scale 2, so
    // margins of 80 and gaps of 40.
    struct Case {
        // Modes 0 to 7 place the control inside a container, here 5000 by 4000: mode 3 gives 5000
        // - 1000 - 80 = 3920. With a reference, its size serves as the container: 600 - 1000 - 80
        // = -480. Modes 10 to 13 put the control beside the reference, as in 1000 + 600 + 40 =
        // 1640, and 20 to 24 align edges, as in 1600 - 1000 = 600. Modes 8, 99 and -1 move
        // nothing.
        int16_t mode;
        bool withReference;
        double left, top;
    } cases[] = {
        {0, false, 80, 80},      {1, false, 80, 3420},    {2, false, 3920, 80},    {3, false, 3920, 3420},
        {4, false, 80, 222},     {5, false, 3920, 222},   {6, false, 111, 80},     {7, false, 111, 3420},
        {3, true, -480, -280},   {10, true, -40, 800},    {11, true, 1640, 800},   {12, true, 1000, 260},
        {13, true, 1000, 1140},  {20, true, 1000, 800},   {21, true, 1000, 222},   {22, true, 600, 222},
        {23, true, 111, 800},    {24, true, 111, 600},    {8, true, 111, 222},     {99, false, 111, 222},
        {-1, true, 111, 222},
    };
    FakeItem ref(1000, 800, 600, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.withReference ? " with reference" : ""));
        FakeItem ctl(111, 222, 1000, 500);
        CTRLUTY_PlaceControl(ctl, c.mode, c.withReference ? &ref : nullptr, 2);
        EXPECT_EQ(ctl.left(), c.left);
        EXPECT_EQ(ctl.top(), c.top);
    }
}

TEST_F(CtrlUtyTest, PlacingUsesTheLayoutContainerBeforeTheForm) {
    FakeItem frame(0, 0, 3000, 2000);
    // Begun a second time without ending the first layout; the frame then replaces the form as the
    // container. Mode 3 gives 3000 - 1000 - 40 = 1960, where the form would have given 3960.
    CTRLUTY_BeginLayout(form, &frame);
    FakeItem ctl(0, 0, 1000, 500);
    CTRLUTY_PlaceControl(ctl, 3, nullptr, 1);
    EXPECT_EQ(ctl.left(), 1960);
    EXPECT_EQ(ctl.top(), 1460);
}

TEST_F(CtrlUtyTest, FitContainerGrowsOnly) {
    // A container given: it grows to hold the control with 200-twip margins (scale 5).
    FakeItem box(0, 0, 1000, 1000);
    FakeItem ctl(900, 950, 300, 200);
    CTRLUTY_FitContainer(ctl, &box, 5);
    // 900 + 300 + 200 = 1400, and for the height 950 + 200 + 200 = 1350. The small control
    // afterwards needs only 310 each way, so the box keeps its size.
    EXPECT_EQ(box.width(), 1400);
    EXPECT_EQ(box.height(), 1350);
    FakeItem small(10, 10, 100, 100);
    CTRLUTY_FitContainer(small, &box, 5);
    EXPECT_EQ(box.width(), 1400);
    EXPECT_EQ(box.height(), 1350);

    // No container: the form grows by what its client area lacks.
    FakeItem far(4500, 3900, 1000, 500);
    CTRLUTY_FitContainer(far, nullptr, 1);
    // The client area must reach 4500 + 1000 + 40 = 5540 by 3900 + 500 + 40 = 4440. The outer size
    // also includes the border and caption bar, which makes 5740 by 4840.
    EXPECT_EQ(form.innerWidth(), 5540);
    EXPECT_EQ(form.innerHeight(), 4440);
    EXPECT_EQ(form.width(), 5740);
    CTRLUTY_FitContainer(small, nullptr, 1);
    EXPECT_EQ(form.width(), 5740);
    EXPECT_EQ(form.height(), 4840);
}

TEST_F(CtrlUtyTest, UniformSizeTakesTheLargest) {
    FakeItem a(0, 0, 100, 50), b(0, 0, 300, 20), c(0, 0, 200, 80);
    // The two flags choose width and height separately. The widest item and the tallest are
    // different ones, b with 300 and c with 80, so each side must find its own maximum and leave
    // the other side untouched.
    CTRLUTY_UniformSize({&a, &b, &c}, true, false);
    for (FakeItem* i : {&a, &b, &c}) EXPECT_EQ(i->width(), 300);
    EXPECT_EQ(a.height(), 50);
    EXPECT_EQ(b.height(), 20);
    CTRLUTY_UniformSize({&a, &b, &c}, false, true);
    for (FakeItem* i : {&a, &b, &c}) EXPECT_EQ(i->height(), 80);
}

}  // namespace
}  // namespace qel::foundation
