// The PC file dialog's layout in twips (sizes from twenty letters W and the captions, the
// rows by operation code, the distances the resize keeps), the check of a paste's
// destination, the confirmation and result boxes, the status texts and the lock of the
// inputs while an operation runs.
#include "fileops/frmfilecore.h"

#include "foundation/errcode.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/struty.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace qel::fileops {

using foundation::CTRLUTY_FitContainer;
using foundation::CTRLUTY_PlaceControl;
using foundation::CTRLUTY_SizeToText;
using foundation::CTRLUTY_UniformSize;
using foundation::LayoutItem;
using foundation::sizeLineBox;

namespace {

// Modes of CTRLUTY_PlaceControl.
constexpr int16_t kCorner = 0;
constexpr int16_t kRightOf = 11;
constexpr int16_t kBelow = 13;
constexpr int16_t kRightAligned = 22;

constexpr int32_t kTextConfirm = 362;
// Not a text number: the message boxes take it as the sign to use the dialog's own caption for
// their title.
constexpr int32_t kTitleCaption = 0;
constexpr int32_t kIconExclamation = 48;
constexpr int32_t kIconInformation = 64;

// A layout on the form, ended on every way out so its font is always restored.
class LayoutScope {
public:
    explicit LayoutScope(LayoutItem& form) { foundation::CTRLUTY_BeginLayout(form, nullptr); }
    ~LayoutScope() { foundation::CTRLUTY_EndLayout(); }
    LayoutScope(const LayoutScope&) = delete;
    LayoutScope& operator=(const LayoutScope&) = delete;
};

// The in-arrange flag, cleared on every way out.
class ArrangeFlag {
public:
    // Clears to false rather than to the former value, so a nested call has to be turned away
    // before it makes a second guard.
    explicit ArrangeFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~ArrangeFlag() { flag_ = false; }
    ArrangeFlag(const ArrangeFlag&) = delete;
    ArrangeFlag& operator=(const ArrangeFlag&) = delete;

private:
    bool& flag_;
};

}  // namespace

// Code 12, for example, gives text 342 while a delete runs; code 0 has no case of its own and
// falls to the default, which is how the status line is cleared.
int32_t fileStatusTextNumber(int32_t code) {
    switch (code) {
    case 10: return 340;
    case 11: return 341;
    case 12: return 342;
    case 13: return 343;
    case 15: return 356;
    case 20: return 344;
    case 21: return 345;
    case 22: return 346;
    case 23: return 347;
    case 24: return 348;
    case 25: return 360;
    default: return 0;
    }
}

FileMessageTexts fileMessageTexts(int32_t kind) {
    switch (kind) {
    case 20: return {400, 404, kIconExclamation};
    case 21: return {400, 412, kIconExclamation};
    case 39: return {kTitleCaption, 399, kIconInformation};
    case 27: return {kTitleCaption, 411, kIconInformation};
    case 28: return {kTitleCaption, 410, kIconInformation};
    case 29: return {kTitleCaption, 409, kIconInformation};
    case 129: return {kTitleCaption, 678, kIconInformation};
    default: return {kTextConfirm, 446, 0};
    }
}

// For an item paste a recorded drop target wins, even from the menu; without one, only the menu
// may fall back to the focused row. The other pastes take the tree's selection from the menu and
// the drop target otherwise.
std::optional<foundation::DropTargetNode> FrmFileCore::pasteTarget() const {
    const foundation::SessionState& s = env_.state;
    const bool fromMenu = s.gCommSourceKind == foundation::kCommFromMenu;
    if (s.gPcOpCode == kPcOpPasteOnItem) {
        if (s.gDropTargetItem) return s.gDropTargetItem;
        if (!fromMenu) return std::nullopt;
        const foundation::ListViewItems& lvw = env_.main.lvwFile();
        const int focused = env_.pc.lvwFileFocused();
        // The focus index is checked against the list as it is now, so neither -1 nor a row past
        // the end is read.
        if (focused < 0 || focused >= lvw.count()) return std::nullopt;
        const std::string folder = pcFolderText(lvw.viewTag());
        // With the list on "/nc" and the row "parts" focused, this gives "/nc/parts", "/nc/" and
        // "parts".
        return foundation::DropTargetNode{folder + lvw.text(focused), folder, lvw.text(focused)};
    }
    std::optional<foundation::DropTargetNode> node = fromMenu ? env_.pc.tvwSourceSelected() : s.gDropTargetItem;
    // A top node of the tree has no parent key and is no destination; the item paste above returns
    // before this test.
    if (!node || node->parentKey.empty()) return std::nullopt;
    return node;
}

// Works from the inside out: captions and boxes are measured, the rows of the operation are
// placed, then the form is fitted around them. The sizes and gaps recorded at the end describe
// this finished layout, so they must be taken after the last fit.
void FrmFileCore::Arrange_Controls() {
    using C = FileControl;
    if (mInArrange) return;
    ArrangeFlag arranging(mInArrange);
    FrmFileView& v = view_;
    LayoutItem& form = v.item(C::form);
    LayoutItem& lblSource = v.item(C::lblSource);
    LayoutItem& lblSourcePath = v.item(C::lblSourcePath);
    LayoutItem& lstSource = v.item(C::lstSource);
    LayoutItem& txtSource = v.item(C::txtSource);
    LayoutItem& lblDestination = v.item(C::lblDestination);
    LayoutItem& txtDestination = v.item(C::txtDestination);
    LayoutItem& fraOption = v.item(C::fraOption);
    LayoutItem& cmdOK = v.item(C::cmdOK);
    LayoutItem& cmdCAN = v.item(C::cmdCAN);
    LayoutItem& sbar = v.item(C::sbarFile);

    // The form, and the option frame further down, start from one twip so that their size comes
    // from their contents and not from an earlier layout.
    form.setWidth(1);
    form.setHeight(1);
    {
        // The block ends the layout, and with it the borrowed font, before the final sizes are
        // recorded; the early return of a paste passes through the same destructor.
        LayoutScope scope(form);
        CTRLUTY_SizeToText(lblSource, "", 1, 1);
        CTRLUTY_SizeToText(lblDestination, "", 1, 1);
        CTRLUTY_UniformSize({&lblSource, &lblDestination}, true, true);
        // Sizing the labels gave the form their font until the layout ends.
        const foundation::TextExtent wide = form.measure("WWWWWWWWWWWWWWWWWWWW");
        const double W = wide.width;
        const double H = wide.height;
        for (LayoutItem* c : {&lstSource, &txtSource, &txtDestination, &lblSourcePath}) c->setWidth(W);
        lstSource.setHeight(8 * H);
        // A line of text inside each box's frame.
        sizeLineBox(txtSource);
        sizeLineBox(txtDestination);
        lblSourcePath.setHeight(lblSource.height());
        // Two buttons of four ninths leave one ninth of the column between them: with W at 1800
        // each is 800 wide and 200 stay free.
        cmdOK.setWidth(W / 9 * 4);
        cmdOK.setHeight(2.5 * H);
        cmdCAN.setWidth(cmdOK.width());
        cmdCAN.setHeight(cmdOK.height());

        fraOption.setWidth(1);
        fraOption.setHeight(1);
        std::vector<LayoutItem*> options;
        for (int i = 0; i < 3; ++i) {
            LayoutItem& o = v.item(optOption(i));
            CTRLUTY_SizeToText(o, "", 1, 1);
            options.push_back(&o);
        }
        // Equal sizes let placeGroup fit the frame to the last button alone: it is the lowest and
        // as wide as the others.
        CTRLUTY_UniformSize(options, true, true);
        sbar.setHeight(env_.main.sbarMainHeight());
        CTRLUTY_PlaceControl(lblSource, kCorner, nullptr, 5);
        v.setVisible(C::lblDestinationPath, false);

        const int32_t op = env_.state.gPcOpCode;
        const int32_t kind = env_.state.gSourceKind;
        // The option frame belongs to delete and rename only, and there only for these two source
        // kinds.
        const bool group = (op == kPcOpDelete || op == kPcOpRename) &&
                           (kind == foundation::kSourceMachineAdvanced || kind == foundation::kSourceDatabase);
        // Hides whatever is not listed, so each operation has to name every row it wants. OK,
        // Cancel and the status bar are outside its reach.
        auto show = [&](std::initializer_list<C> shown) {
            for (C c : {C::lblSource, C::lblSourcePath, C::lstSource, C::txtSource, C::lblDestination,
                        C::txtDestination, C::fraOption})
                v.setVisible(c, std::find(shown.begin(), shown.end(), c) != shown.end());
        };
        auto placeGroup = [&](LayoutItem& above) {
            CTRLUTY_PlaceControl(*options[0], kCorner, &fraOption, 5);
            CTRLUTY_PlaceControl(*options[1], kBelow, options[0], 2);
            CTRLUTY_PlaceControl(*options[2], kBelow, options[1], 2);
            CTRLUTY_FitContainer(*options[2], &fraOption, 5);
            CTRLUTY_PlaceControl(fraOption, kBelow, &above, 10);
        };
        // Cancel is placed twice: first below the rows, level with OK, then against the right edge
        // of the column. The control above must have its final size by now, so placeGroup comes
        // first.
        auto buttonRow = [&](LayoutItem& above, double scale, LayoutItem& column) {
            CTRLUTY_PlaceControl(cmdOK, kBelow, &above, scale);
            CTRLUTY_PlaceControl(cmdCAN, kBelow, &above, scale);
            CTRLUTY_PlaceControl(cmdCAN, kRightAligned, &column, 0);
        };

        if (op == kPcOpDelete) {
            mResizable = true;
            show(group ? std::initializer_list<C>{C::lblSource, C::lblSourcePath, C::lstSource, C::fraOption}
                       : std::initializer_list<C>{C::lblSource, C::lblSourcePath, C::lstSource});
            CTRLUTY_PlaceControl(lstSource, kBelow, &lblSource, 2);
            CTRLUTY_PlaceControl(lblSourcePath, kRightOf, &lblSource, 0);
            if (group) {
                placeGroup(lstSource);
                buttonRow(fraOption, 10, lstSource);
                // The form is fitted to the frame as well, since Cancel lines up with the list and
                // the frame may reach further right.
                CTRLUTY_FitContainer(fraOption, nullptr, 5);
            } else {
                buttonRow(lstSource, 10, lstSource);
            }
        } else if (op == kPcOpRename) {
            // Only single-line boxes are shown here, so there is no list that could use a larger
            // window.
            mResizable = false;
            show(group ? std::initializer_list<C>{C::lblSource, C::txtSource, C::lblDestination, C::txtDestination,
                                                  C::fraOption}
                       : std::initializer_list<C>{C::lblSource, C::txtSource, C::lblDestination, C::txtDestination});
            CTRLUTY_PlaceControl(txtSource, kBelow, &lblSource, 2);
            CTRLUTY_PlaceControl(lblDestination, kBelow, &txtSource, 10);
            CTRLUTY_PlaceControl(txtDestination, kBelow, &lblDestination, 2);
            if (group) {
                placeGroup(txtDestination);
                buttonRow(fraOption, 10, txtDestination);
                CTRLUTY_FitContainer(fraOption, nullptr, 5);
            } else {
                buttonRow(txtDestination, 20, txtDestination);
            }
        } else if (op == kPcOpCreateFolder) {
            mResizable = false;
            show({C::lblDestination, C::txtDestination});
            CTRLUTY_PlaceControl(lblDestination, kCorner, nullptr, 5);
            CTRLUTY_PlaceControl(txtDestination, kBelow, &lblDestination, 2);
            buttonRow(txtDestination, 20, txtDestination);
        } else if (isPastePcOp(op)) {
            mResizable = true;
            // Without a destination the dialog reports 8220 and closes. The return skips the
            // recording of sizes below, so a caller has to look at unloaded() before it goes on.
            if (!pasteTarget()) {
                foundation::ErrCode_ShowMessage(env_.ctx, env_.state, env_.state.gDialogCaptions, {8220, nullptr, 0, {}});
                mUnloaded = true;
                view_.closeDialog();
                return;
            }
            show({C::lblSource, C::lstSource});
            CTRLUTY_PlaceControl(lstSource, kBelow, &lblSource, 2);
            buttonRow(lstSource, 10, lstSource);
        }

        // The order matters: the form's inner width is known only once it encloses Cancel, the
        // status bar takes that width, and the last fit adds the bar's height without a margin.
        CTRLUTY_FitContainer(cmdCAN, nullptr, 5);
        CTRLUTY_PlaceControl(sbar, kBelow, &cmdCAN, 5);
        sbar.setLeft(0);
        sbar.setWidth(form.innerWidth());
        CTRLUTY_FitContainer(sbar, nullptr, 0);
    }

    // Kept before the labels are narrowed, so a wider window can give the width back. One value
    // serves both labels because they were made the same size.
    mCaptionLabelWidth = lblSource.width();
    Fit_CaptionLabels();
    mMinWidth = form.width();
    mMinHeight = form.height();
    // Differences rather than sizes, for the resize to keep: an inner width of 2000 with a list of
    // 1800 records 200, which makes the list 2400 wide at 2600.
    mListWidthGap = form.innerWidth() - lstSource.width();
    mListHeightGap = form.innerHeight() - lstSource.height();
    mButtonBottomGap = form.innerHeight() - cmdOK.top();
    mStatusBottomGap = form.innerHeight() - sbar.top();
}

// Starts from the recorded width each time, not from the current one, so labels widen again as
// well as shrink.
void FrmFileCore::Fit_CaptionLabels() {
    using C = FileControl;
    const double inner = view_.item(C::form).innerWidth();
    for (C c : {C::lblSource, C::lblDestination}) {
        LayoutItem& label = view_.item(c);
        // With a recorded width of 3000, a left margin of 120 and an inner width of 2400, the
        // label gets 2160. An inner width of 100 would give -140, which the lower bound turns into
        // 1.
        label.setWidth(std::max(1.0, std::min(mCaptionLabelWidth, inner - 2 * label.left())));
    }
    // The path label stands at the right edge of the source label and has to follow its new width.
    CTRLUTY_PlaceControl(view_.item(C::lblSourcePath), kRightOf, &view_.item(C::lblSource), 0);
}

// The argument is appended for kind 21 only; other kinds ignore it. The icon is joined to the
// buttons by OR, so buttons must not carry icon bits of its own.
int32_t FrmFileCore::Show_FileOpMessage(int32_t kind, int32_t buttons, const std::string& argument) {
    const FileMessageTexts t = fileMessageTexts(kind);
    const std::string title = t.title == kTitleCaption ? view_.caption(FileControl::form) : text(t.title);
    std::string body = text(t.text);
    if (kind == 21) body += argument;
    return env_.ctx.prompt.show(body, title, buttons | t.icon);
}

// The count fills the "#" of the result texts 27, 28 and 29; with other kinds it is ignored and
// the text is shown as it stands.
int32_t FrmFileCore::Show_FileOpMessage(int32_t kind, int32_t buttons, int count) {
    const FileMessageTexts t = fileMessageTexts(kind);
    const std::string title = t.title == kTitleCaption ? view_.caption(FileControl::form) : text(t.title);
    std::string body = text(t.text);
    if (kind == 27 || kind == 28 || kind == 29) foundation::StrUty_ReplaceSharp(body, std::to_string(count));
    return env_.ctx.prompt.show(body, title, buttons | t.icon);
}

void FrmFileCore::Show_FileOpStatus(int32_t code) {
    const int32_t n = fileStatusTextNumber(code);
    statusLine_.set(n ? text(n) : std::string());
}

// Cancel is left alone, so it stays usable while an operation runs. An operation code without a
// case changes only OK and the busy flag.
void FrmFileCore::Lock_FileOpControls(bool lock) {
    using C = FileControl;
    // OK goes off before the inputs and comes back after them, so it is not enabled here while
    // they are still locked.
    if (lock) view_.setEnabled(C::cmdOK, false);
    const int32_t op = env_.state.gPcOpCode;
    std::vector<C> controls;
    if (op == kPcOpDelete)
        controls = {C::lstSource, C::fraOption, optOption(0), optOption(1), optOption(2)};
    else if (op == kPcOpRename || op == kPcOpCreateFolder)
        controls = {C::txtSource, C::txtDestination, C::fraOption, optOption(0), optOption(1), optOption(2)};
    else if (isPastePcOp(op))
        controls = {C::lstSource};
    for (C c : controls) view_.setEnabled(c, !lock);
    if (!lock) view_.setEnabled(C::cmdOK, true);
    mBusy = lock;
}

// The status is cleared whatever count or refusal comes back, and the result is passed on
// unchanged.
int FrmFileCore::Run_FileDelete() {
    Show_FileOpStatus(12);
    const int r = File_Delete_Normal();
    Show_FileOpStatus(0);
    return r;
}

// Sets the text only; Arrange_Controls keeps this label hidden.
void FrmFileCore::Set_DestinationCaption(const std::string& t) {
    view_.setCaption(FileControl::lblDestinationPath, "  " + t);
}

}  // namespace qel::fileops
