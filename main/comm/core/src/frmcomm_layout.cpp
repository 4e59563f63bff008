// The transfer dialog's layout in twips: sizes from the letter W and the captions, the
// controls shown by operation code, the minimum size and the distances the resize keeps,
// and the placement at the point of a drop.
#include "comm/frmcommcore.h"

#include "frmcomm_internal.h"

#include <vector>

namespace qel::comm {

namespace {

using namespace detail;

}  // namespace

// Works in four steps: sizes that depend on the font and the captions, then visibility and
// placement by operation code, then the fit of the form around the result, then the measures
// Form_Resize works from. It reads the captions, gCommOpCode and mFolderMode, so Set_Captions and
// Set_SourceList have to run before it.
void FrmCommCore::Arrange_Controls() {
    using C = CommControl;
    FrmCommView& v = view_;
    LayoutItem& form = v.item(C::form);
    LayoutItem& lblSource = v.item(C::lblSource);
    LayoutItem& lblDestination = v.item(C::lblDestination);
    LayoutItem& lstSource = v.item(C::lstSource);
    LayoutItem& txtSource = v.item(C::txtSource);
    LayoutItem& txtDestination = v.item(C::txtDestination);
    LayoutItem& fraOption = v.item(C::fraOption);
    LayoutItem& cmdOK = v.item(C::cmdOK);
    LayoutItem& cmdCAN = v.item(C::cmdCAN);
    LayoutItem& sbar = v.item(C::sbarComm);

    form.setWidth(1);
    form.setHeight(1);
    {
        LayoutScope scope(form);
        CTRLUTY_SizeToText(lblSource, "", 1, 1);
        CTRLUTY_SizeToText(lblDestination, "", 1, 1);
        CTRLUTY_UniformSize({&lblSource, &lblDestination}, true, true);
        // Sizing lblDestination gave the form its font until the layout ends.
        const double W = 32 * form.measure("W").width;
        // One line's height; the boxes and buttons scale with it and with W. With a letter W of
        // 120 twips, W is 32 * 120 = 3840.
        const double H = form.measure("WWWWWWWWWWWWWWWWWWWW").height;
        for (C c : {C::lstSource, C::txtSource, C::txtDestination, C::lblPaths, C::cmbPaths}) v.item(c).setWidth(W);
        fraOption.setWidth(W * 1.03);
        v.item(C::lblPaths).setHeight(H);
        // The labels above the boxes are as wide as the boxes: a folder after the caption that
        // needs more is shortened.
        lblSource.setWidth(W);
        lblDestination.setWidth(W);

        for (C c : {C::txtSource, C::txtDestination}) sizeLineBox(v.item(c));

        std::vector<LayoutItem*> boxes;
        for (int i = 0; i < kOptionCount; ++i) {
            LayoutItem& box = v.item(chkOption(i));
            // The blank added to the caption is measured with it, so the box gets a little more
            // room than its text.
            CTRLUTY_SizeToText(box, v.caption(chkOption(i)) + " ", 1, 1);
            boxes.push_back(&box);
        }
        CTRLUTY_UniformSize(boxes, true, true);

        // Two buttons of four ninths each take eight ninths of the list's width. With cmdCAN
        // aligned to the right edge below, the last ninth is left for the gap.
        cmdOK.setWidth(W / 9 * 4);
        cmdOK.setHeight(H * 2.5);
        cmdCAN.setWidth(cmdOK.width());
        cmdCAN.setHeight(cmdOK.height());
        sbar.setHeight(env_.main.sbarMainHeight());

        v.setVisible(C::fraOption, false);
        // Starts at 1 because box 0 is the reference for the left edge, and Set_DesignPositions
        // has already hidden it. Only the boxes listed in marked are shown again.
        for (int i = 1; i < kOptionCount; ++i) {
            v.setVisible(chkOption(i), false);
            boxes[static_cast<std::size_t>(i)]->setLeft(boxes[0]->left());
        }

        const int32_t op = env_.state.gCommOpCode;
        if (isListOperation(op)) {
            mResizable = true;
            for (C c : {C::lblSource, C::lstSource}) v.setVisible(c, true);
            for (C c : {C::txtSource, C::lblDestination, C::txtDestination, C::lblPaths, C::cmbPaths})
                v.setVisible(c, false);
            CTRLUTY_PlaceControl(lblSource, kCorner, nullptr, 5);
            CTRLUTY_PlaceControl(lstSource, kBelow, &lblSource, 2);
            std::vector<int> marked;
            // mFolderMode comes from Set_SourceList. A download shows boxes 1 and 2, an upload
            // also box 0; without folders the frame stays hidden and the buttons go straight below
            // the list.
            if (isDownloadCode(op) && mFolderMode) {
                v.setVisible(C::fraOption, true);
                marked = {1, 2};
                Load_DownloadOptions();
            } else if (isUploadCode(op) && mFolderMode) {
                v.setVisible(C::fraOption, true);
                marked = {0, 1, 2};
                Load_UploadOptions();
            }
            if (!marked.empty()) {
                LayoutItem* first = boxes[static_cast<std::size_t>(marked.front())];
                LayoutItem* last = first;
                // Read before any box moves. The first marked box takes this top even when it is
                // not box 0, so a download's box 1 fills the place of box 0 and leaves no hole.
                const double designTop = boxes[0]->top();
                for (int i : marked) {
                    LayoutItem* box = boxes[static_cast<std::size_t>(i)];
                    v.setVisible(chkOption(i), true);
                    if (box == first)
                        box->setTop(designTop);
                    else
                        CTRLUTY_PlaceControl(*box, kBelow, last, 0);
                    last = box;
                }
                // From the top of the first box to the bottom of the last, plus 1.4 box heights
                // for the frame itself. Three boxes of 240 stacked without a gap give 720 + 336 =
                // 1056.
                fraOption.setHeight(last->top() + last->height() - first->top() + 1.4 * first->height());
                CTRLUTY_PlaceControl(fraOption, kBelow, &lstSource, 5);
                CTRLUTY_PlaceControl(cmdOK, kBelow, &fraOption, 10);
                CTRLUTY_PlaceControl(cmdCAN, kBelow, &fraOption, 10);
            } else if (!mFolderMode) {
                CTRLUTY_PlaceControl(cmdOK, kBelow, &lstSource, 10);
                CTRLUTY_PlaceControl(cmdCAN, kBelow, &lstSource, 10);
            }
            // The placement below the list or the frame settled the height of the button; this one
            // brings it to the list's right edge.
            CTRLUTY_PlaceControl(cmdCAN, kRightAligned, &lstSource, 0);
        } else if (op == 9) {
            mResizable = false;
            for (C c : {C::lblSource, C::txtSource, C::lblDestination, C::txtDestination}) v.setVisible(c, true);
            for (C c : {C::lstSource, C::lblPaths, C::cmbPaths}) v.setVisible(c, false);
            CTRLUTY_PlaceControl(lblSource, kCorner, nullptr, 5);
            CTRLUTY_PlaceControl(txtSource, kBelow, &lblSource, 2);
            CTRLUTY_PlaceControl(lblDestination, kBelow, &txtSource, 10);
            CTRLUTY_PlaceControl(txtDestination, kBelow, &lblDestination, 2);
            // The hidden list still holds its design place; the buttons go below it.
            CTRLUTY_PlaceControl(cmdOK, kBelow, &lstSource, 10);
            CTRLUTY_PlaceControl(cmdCAN, kBelow, &lstSource, 10);
            CTRLUTY_PlaceControl(cmdCAN, kRightAligned, &txtDestination, 0);
        } else if (op == 10) {
            mResizable = false;
            for (C c : {C::lblDestination, C::txtDestination}) v.setVisible(c, true);
            for (C c : {C::lblSource, C::lstSource, C::txtSource, C::lblPaths, C::cmbPaths}) v.setVisible(c, false);
            CTRLUTY_PlaceControl(lblDestination, kCorner, nullptr, 5);
            CTRLUTY_PlaceControl(txtDestination, kBelow, &lblDestination, 2);
            CTRLUTY_PlaceControl(cmdOK, kBelow, &txtDestination, 20);
            CTRLUTY_PlaceControl(cmdCAN, kBelow, &txtDestination, 20);
            CTRLUTY_PlaceControl(cmdCAN, kRightAligned, &txtDestination, 0);
        }

        // The order matters: the form is first fitted around cmdCAN, because the status bar takes
        // its width from the form's inner width. The second fit then takes in the bar, with no
        // margin.
        CTRLUTY_FitContainer(cmdCAN, nullptr, 5);
        CTRLUTY_PlaceControl(sbar, kBelow, &cmdCAN, 5);
        sbar.setLeft(0);
        sbar.setWidth(form.innerWidth());
        CTRLUTY_FitContainer(sbar, nullptr, 0);
    }

    // The laid-out size becomes the minimum, and the distances to the inner edges are kept for
    // Form_Resize. With an inner width of 4000 and a list of 3840 the right gap is 160, so an
    // inner width of 5000 later gives a list of 4840.
    mMinWidth = form.width();
    mMinHeight = form.height();
    mListRightGap = form.innerWidth() - lstSource.width();
    mListBottomGap = form.innerHeight() - lstSource.height();
    mOkBottomGap = form.innerHeight() - cmdOK.top();
    mBarBottomGap = form.innerHeight() - sbar.top();
}

// Keeps the last position, which Form_Resize needs to undo a size change that also moved the left
// or top edge.
void FrmCommCore::Form_Moved() {
    LayoutItem& form = view_.item(CommControl::form);
    mLeft = form.left();
    mTop = form.top();
}

// Restores or enforces the size first, then stretches the list and moves the buttons and the bar
// by the gaps Arrange_Controls recorded.
void FrmCommCore::Form_Resize() {
    using C = CommControl;
    LayoutItem& form = view_.item(C::form);
    // Before the dialog is shown, size changes come from the layout itself, so only the position
    // is noted and nothing is forced back.
    if (!view_.isShown()) {
        mLeft = form.left();
        mTop = form.top();
        return;
    }
    // Rename and new folder have a fixed size. Position and size are both put back, since dragging
    // the left or top border changes both.
    if (!mResizable) {
        form.setLeft(mLeft);
        form.setWidth(mMinWidth);
        form.setTop(mTop);
        form.setHeight(mMinHeight);
        return;
    }
    // Has to come before the gaps are applied, so that the list never gets smaller than it was
    // laid out.
    keepMinimumSize(form, mLeft, mTop, mMinWidth, mMinHeight);
    LayoutItem& list = view_.item(C::lstSource);
    LayoutItem& ok = view_.item(C::cmdOK);
    LayoutItem& sbar = view_.item(C::sbarComm);
    list.setWidth(form.innerWidth() - mListRightGap);
    view_.item(C::lblSource).setWidth(list.width());
    sbar.setWidth(form.innerWidth());
    list.setHeight(form.innerHeight() - mListBottomGap);
    ok.setTop(form.innerHeight() - mOkBottomGap);
    view_.item(C::cmdCAN).setTop(ok.top());
    sbar.setTop(form.innerHeight() - mBarBottomGap);
}

// Only works out and remembers the position; the caller gets it back and has to move the form.
// Storing it here gives Form_Resize a valid position to return to.
DialogPlacement FrmCommCore::Place_Form(double placedLeft, double placedTop, double width, double height) {
    const DialogPlacement p = anchoredPosition(env_.main.geometryTwips(), env_.state.gDialogOffsetX,
                                               env_.state.gDialogOffsetY, width, height, placedLeft, placedTop);
    mLeft = p.left;
    mTop = p.top;
    return p;
}

}  // namespace qel::comm
