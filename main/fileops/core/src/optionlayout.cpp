/*
 * Arranges the option dialog's controls in a single pass, with sizes taken from their texts. The
 * view hands out controls by name, and each tab is built from the inside out: size the controls,
 * place them in a chain from one corner, fit the inner frame, then the outer one. The tab methods
 * return the width their frame needs, and the largest is then given to the frames of all tabs.
 * Order matters throughout, because a placement reads the current position and size of its anchor.
 */
#include "fileops/optionlayout.h"

#include <algorithm>
#include <vector>

namespace qel::fileops {
namespace {

using foundation::centreOnRow;
using foundation::CTRLUTY_BeginLayout;
using foundation::CTRLUTY_EndLayout;
using foundation::CTRLUTY_FitContainer;
using foundation::CTRLUTY_PlaceControl;
using foundation::CTRLUTY_SizeToText;
using foundation::CTRLUTY_UniformSize;
using foundation::LayoutItem;
using foundation::sizeLineBox;

constexpr int16_t kCorner = 0;
constexpr int16_t kLeftOf = 10;
constexpr int16_t kRightOf = 11;
constexpr int16_t kBelow = 13;

// Margin and gap factors: 5 gives 200 / 100 twips, 8 gives 320 / 160, 10 a gap of 200, 25 a
// gap of 500.
constexpr double kF0 = 0, kF5 = 5, kF8 = 8, kF10 = 10, kF25 = 25;

// Ties the end of a layout pass to scope exit, so CTRLUTY_EndLayout also runs when a lookup or
// placement throws. Copying is barred because a second copy would end the same pass twice.
class LayoutScope {
public:
    explicit LayoutScope(LayoutItem& form) { CTRLUTY_BeginLayout(form, nullptr); }
    ~LayoutScope() { CTRLUTY_EndLayout(); }
    LayoutScope(const LayoutScope&) = delete;
    LayoutScope& operator=(const LayoutScope&) = delete;
};

// Builds the view's name for an element of a control array: "chkOption" and 3 give "chkOption(3)".
std::string idx(const char* array, int i) { return std::string(array) + "(" + std::to_string(i) + ")"; }

// Takes away whatever size a frame had before, so that the size it ends with comes from its
// contents.
void shrink(LayoutItem& c) {
    c.setWidth(1);
    c.setHeight(1);
}

void corner(LayoutItem& c, double x, double y) {
    c.setLeft(x);
    c.setTop(y);
}

// Keeps only a reference to the view, which must outlive it. The helpers below look the controls
// up afresh on each call.
class Arranger {
public:
    explicit Arranger(OptionLayoutView& v) : v_(v) {}

    LayoutItem& at(const std::string& name) { return v_.item(name); }
    LayoutItem& chk(int i) { return at(idx("chkOption", i)); }
    LayoutItem& opt(int i) { return at(idx("optOption", i)); }
    LayoutItem& lbl(int i) { return at(idx("lblOption", i)); }
    LayoutItem& txt(int i) { return at(idx("txtOption", i)); }
    LayoutItem& cmd(int i) { return at(idx("cmdOption", i)); }
    LayoutItem& fra(int i) { return at(idx("fraOption", i)); }
    LayoutItem& sub(int i) { return at(idx("fraOptionSub", i)); }

    // Uniform sizing has to come second: it works on the sizes the loop has just given the whole
    // group.
    void sized(std::vector<LayoutItem*> group, double widthScale, double heightScale, bool uniform) {
        for (LayoutItem* c : group) CTRLUTY_SizeToText(*c, "", widthScale, heightScale);
        if (uniform) CTRLUTY_UniformSize(group, true, true);
    }

    void run() {
        LayoutItem& form = at("form");
        form.setWidth(1);
        form.setHeight(1);
        LayoutScope scope(form);
        for (const std::string& name : {idx("fraOption", 4), idx("chkOption", 3), idx("fraOptionSub", 4),
                                        idx("optOption", 9), idx("optOption", 10), idx("optOption", 11)})
            v_.setVisible(name, false);

        // The viewer's and the editor's rows start their boxes from one edge.
        sized({&lbl(1), &lbl(2)}, 1, 1, true);
        double W = listingTab();
        // Must be finished before the second frame is placed, since that frame's top is computed
        // from this one's fitted height. If the first frame ends at 3000, the second starts at
        // 3080 or at kSecondFrameTop, whichever is lower on the form.
        W = std::max(W, viewEditFrame(1, 1, 0, 0, 1, kFrameTop));
        // The editor's frame below the viewer's, however much the viewer's grew.
        const double secondTop = std::max(kSecondFrameTop, fra(1).top() + fra(1).height() + 80);
        W = std::max(W, viewEditFrame(2, 2, 1, 2, 3, secondTop));
        W = std::max(W, communicationTab());
        whole(W);
    }

private:
    double listingTab() {
        sized({&chk(0), &chk(1)}, 1.2, 1, true);
        sized({&lbl(0)}, 1, 1, false);
        // Sized for four digits instead of the current content, so the layout does not depend on
        // the stored value.
        CTRLUTY_SizeToText(txt(0), "9999", 1.2, 1);
        sizeLineBox(txt(0));
        sized({&opt(6), &opt(7), &opt(8)}, 1.1, 1, true);

        LayoutItem& frame = fra(0);
        LayoutItem& inner = sub(3);
        frame.setLeft(kFrameLeft);
        frame.setTop(kFrameTop);
        shrink(frame);
        shrink(inner);
        // The row runs 7, 8, 6 from left to right, so option 6, as the outermost button, is the
        // one the inner frame is fitted to.
        corner(opt(7), 320, 320);
        CTRLUTY_PlaceControl(opt(8), kRightOf, &opt(7), kF5);
        CTRLUTY_PlaceControl(opt(6), kRightOf, &opt(8), kF5);
        CTRLUTY_FitContainer(opt(6), &inner, kF5);
        corner(chk(0), 200, 320);
        CTRLUTY_PlaceControl(chk(1), kBelow, &chk(0), kF5);
        CTRLUTY_PlaceControl(lbl(0), kBelow, &chk(1), kF8);
        CTRLUTY_PlaceControl(txt(0), kRightOf, &lbl(0), kF5);
        centreOnRow(lbl(0), txt(0));
        CTRLUTY_PlaceControl(inner, kBelow, &txt(0), kF10);
        // The inner frame is anchored to the box for its height only; its left edge is then taken
        // from the label, which stands further left.
        inner.setLeft(lbl(0).left());
        CTRLUTY_FitContainer(inner, &frame, kF5);
        return frame.width() > 0 ? frame.width() : 0;
    }

    // One frame of the View,Edit tab: label, command box and "..." in the inner frame under
    // the "Specify" button, which stands on the inner frame's top edge as its title.
    double viewEditFrame(int frameNo, int row, int button, int notSpecify, int specify, double top) {
        // The viewer's call (1, 1, 0, 0, 1) uses label and box 1, command button 0, options 0 and
        // 1 and inner frame 0. The editor's call (2, 2, 1, 2, 3) uses label and box 2, button 1,
        // options 2 and 3 and inner frame 1.
        LayoutItem& label = lbl(row);
        LayoutItem& box = txt(row);
        LayoutItem& browse = cmd(button);
        sized({&opt(notSpecify), &opt(specify)}, 1.1, 1, true);
        CTRLUTY_SizeToText(box, std::string(32, 'W'), 1, 1);
        sizeLineBox(box);
        CTRLUTY_SizeToText(browse, "", 1, 1);
        // The "..." button grows to the box's height first and only then to at least a square.
        // With a box 300 high, a button of 200 by 250 becomes 300 by 300; in the other order it
        // would stay narrower than it is high.
        if (browse.height() < box.height()) browse.setHeight(box.height());
        if (browse.width() < browse.height()) browse.setWidth(browse.height());

        LayoutItem& frame = fra(frameNo);
        LayoutItem& inner = sub(frameNo - 1);
        frame.setLeft(kFrameLeft);
        frame.setTop(top);
        shrink(frame);
        shrink(inner);
        // The inner frame overlaps this button, which would be covered if it were not brought to
        // the front.
        v_.raise(idx("optOption", specify));
        corner(label, 200, 320);
        CTRLUTY_PlaceControl(box, kRightOf, &label, kF5);
        CTRLUTY_PlaceControl(browse, kRightOf, &box, kF0);
        centreOnRow(label, box);
        CTRLUTY_FitContainer(browse, &inner, kF5);
        corner(opt(notSpecify), 320, 320);
        CTRLUTY_PlaceControl(opt(specify), kBelow, &opt(notSpecify), kF5);
        // Same anchor and same gap as the "Specify" button one line up; this is what puts the
        // button on the frame's top edge.
        CTRLUTY_PlaceControl(inner, kBelow, &opt(notSpecify), kF5);
        inner.setLeft(200);
        CTRLUTY_FitContainer(inner, &frame, kF5);
        return frame.width();
    }

    double communicationTab() {
        // The hidden boxes count in the group's size.
        sized({&chk(2), &chk(4), &chk(5), &chk(22)}, 1.2, 1, true);
        sized({&opt(4), &opt(5)}, 1.1, 1, true);
        sized({&opt(12), &opt(13)}, 1.1, 1, true);
        for (const std::string& name : {idx("chkOption", 2), idx("chkOption", 4), idx("fraOptionSub", 2)})
            v_.setVisible(name, false);

        LayoutItem& frame = fra(3);
        LayoutItem& inner = sub(5);
        frame.setLeft(kFrameLeft);
        frame.setTop(kFrameTop);
        shrink(frame);
        shrink(inner);
        corner(opt(12), 320, 320);
        CTRLUTY_PlaceControl(opt(13), kRightOf, &opt(12), kF25);
        CTRLUTY_FitContainer(opt(13), &inner, kF5);
        corner(chk(22), 200, 320);
        CTRLUTY_PlaceControl(chk(5), kBelow, &chk(22), kF8);
        CTRLUTY_PlaceControl(inner, kBelow, &chk(5), kF8);
        inner.setLeft(200);
        CTRLUTY_FitContainer(inner, &frame, kF5);
        return frame.width();
    }

    // Runs last, because W is final only after all three tabs have been measured.
    void whole(double W) {
        LayoutItem& ok = at("cmdOK");
        LayoutItem& cancel = at("cmdCAN");
        LayoutItem& tab = at("sstOption");
        sized({&ok, &cancel}, 2, 2, true);
        for (int i = 0; i <= 4; ++i) fra(i).setWidth(W);
        fra(4).setLeft(kFrameLeft);
        fra(4).setTop(kFrameTop);
        fra(0).setLeft(fra(4).left());
        fra(0).setTop(fra(4).top());
        tab.setLeft(kTabLeft);
        tab.setTop(kTabTop);
        tab.setHeight(kTabMinHeight);
        // Leaves the same margin on both sides: a frame at 100 with W = 5000 needs a tab control
        // 5200 wide.
        tab.setWidth(2 * fra(0).left() + W);
        CTRLUTY_FitContainer(fra(0), &tab, kF5);
        CTRLUTY_PlaceControl(cancel, kBelow, &tab, kF5);
        // Lines up the right edges of Cancel and the tab control. OK is placed from Cancel, so
        // this has to come before it.
        cancel.setLeft(tab.left() + tab.width() - cancel.width());
        CTRLUTY_PlaceControl(ok, kLeftOf, &cancel, kF5);
        CTRLUTY_FitContainer(cancel, nullptr, kF5);
    }

    OptionLayoutView& v_;
};

}  // namespace

void ArrangeOptionControls(OptionLayoutView& v) { Arranger(v).run(); }

}  // namespace qel::fileops
