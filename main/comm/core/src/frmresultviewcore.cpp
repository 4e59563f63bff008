// The transfer result view: captions, the rows and counts of a result file, layout and
// resize in twips.
#include "comm/frmresultviewcore.h"

#include "foundation/maincontext.h"
#include "foundation/ncprog.h"

#include "frmcomm_internal.h"

namespace qel::comm {

namespace {

using namespace detail;

// String resource numbers, which text() looks up; changing one changes the words shown, never the
// counting below, which tests the file's own codes.
constexpr int32_t kTextProgram = 144;
constexpr int32_t kTextFolder = 149;
constexpr int32_t kTextFailure = 438;
constexpr int32_t kTextSuccess = 439;
constexpr int32_t kTextNew = 440;
constexpr int32_t kTextOverwrite = 441;
constexpr int32_t kTextSkip = 443;

}  // namespace

FrmResultViewCore::FrmResultViewCore(foundation::MainContext& ctx, foundation::SessionState& state,
                                     const MainWindowServices& main)
    : ctx_(ctx), state_(state), main_(main) {}

std::string FrmResultViewCore::text(int32_t n) const { return foundation::Resource2_GetResString(ctx_, n); }

// Builds each caption from the string resources, except the second line, which is the result
// folder itself.
ResultViewCaptions FrmResultViewCore::Set_Captions() const {
    ResultViewCaptions c;
    c.title = text(state_.gResultKind == 0 ? 431 : 432);
    c.first = text(433) + ":";
    c.second = state_.gResultFolder;
    c.ok = text(113);
    // The order success, failure, skip has to match lblRes: Arrange_Controls puts the OK cells
    // beside entry 0, the NG cells beside 1 and the Pass cells beside 2.
    c.rows = {text(kTextSuccess) + ":", text(kTextFailure) + ":", text(kTextSkip) + ":"};
    c.objects = {" " + text(578), " " + text(580), " " + text(581)};
    c.columns = {text(434), text(435), text(437), text(436), text(663)};
    return c;
}

// Refills rows and counts from the result file. Both are emptied first, so a failed read leaves no
// older results behind. In the counts, index 0 stands for folders and 1 for programs.
bool FrmResultViewCore::Add_ResultList_ListView4(std::vector<ResultRow>& rows, ResultCounts& counts) {
    rows.clear();
    counts = ResultCounts{};
    std::vector<foundation::DownUpResultLine> lines;
    bool folderCreated = false;
    const bool read = foundation::modNcProg_ReadDownUpResultFile(ctx_, state_.gResultFile, folderCreated, lines);
    // Set before the read is checked, so a failed read also replaces the flag left by an earlier
    // transfer.
    state_.gRefreshNcNode = folderCreated;
    // An unreadable file shows an empty view; its reader has told why.
    if (!read) return false;
    // The folder prefix is cut by length alone, without comparing it. With the folder "/A/" (3
    // characters), "/A/B/C" becomes "B/C", while "/A/" itself leaves nothing and is shown as "/".
    const std::size_t skip = state_.gResultFolder.size();
    for (const foundation::DownUpResultLine& line : lines) {
        ResultRow row;
        row.name = line.sField1.size() > skip ? line.sField1.substr(skip) : std::string();
        if (row.name.empty()) row.name = "/";
        const std::size_t kind = line.bFolder ? 0 : 1;
        row.iconKey = line.bFolder ? main_.strCloseIcon() : std::string("UNDEF");
        row.type = text(line.bFolder ? kTextFolder : kTextProgram);
        // Just the exact text "0" is success; an empty field or any other code counts as failure.
        const bool success = line.sField3 == "0";
        if (success) {
            row.result = text(kTextSuccess);
            // A successful line shows its remaining text only if it was skipped; a failed one
            // always does.
            if (line.sField2 == "2") row.message = line.sRest;
        } else {
            row.result = text(kTextFailure);
            row.message = line.sRest;
        }
        // A folder line with process "1" and result "0" adds one to counts.ok[0]. A skipped line
        // goes to pass whatever its result, and an unknown process code is shown raw and not
        // counted.
        if (line.sField2 == "0" || line.sField2 == "1") {
            row.process = text(line.sField2 == "0" ? kTextNew : kTextOverwrite);
            ++(success ? counts.ok : counts.ng)[kind];
        } else if (line.sField2 == "2") {
            row.process = text(kTextSkip);
            ++counts.pass[kind];
        } else {
            row.process = line.sField2;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

// Sizes the controls from the font, places them in a chain, then records the minimum size and the
// offsets that Form_Resize works with. A call made while a layout is running returns at once.
void FrmResultViewCore::Arrange_Controls(ResultViewItems& it) {
    if (arranging_) return;
    arranging_ = true;
    LayoutItem& form = *it.form;
    form.setWidth(1);
    form.setHeight(1);
    // Cleared however the layout ends.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{arranging_};
    {
        LayoutScope scope(form);
        CTRLUTY_SizeToText(*it.lblFirst, "", 1, 1);
        // One "W" is the unit of size: at 120 by 240 twips the list becomes 6000 by 2880 and the
        // button 960 by 600.
        const foundation::TextExtent letter = form.measure("W");
        const double w = letter.width;
        const double h = letter.height;
        for (LayoutItem* l : it.lblRes) CTRLUTY_SizeToText(*l, "", 1, 1);
        // Each row's first cell is placed right of its own label, so the labels need one common
        // width for the columns to line up.
        CTRLUTY_UniformSize({it.lblRes.begin(), it.lblRes.end()}, true, true);
        CTRLUTY_SizeToText(*it.lblResOK[0], "", 0, 1);

        it.lvwSource->setWidth(50 * w);
        it.lvwSource->setHeight(12 * h);
        it.cmdOK->setWidth(8 * w);
        it.cmdOK->setHeight(2.5 * h);
        // Read after lblResOK[0] was sized to its text, then given to all twelve cells and the
        // three row labels.
        const double cellHeight = it.lblResOK[0]->height();
        for (int i = 0; i < 3; ++i) {
            for (LayoutItem* cell : {it.lblObject[i], it.lblResOK[i], it.lblResNG[i], it.lblResPass[i]}) {
                cell->setWidth(8 * w);
                cell->setHeight(cellHeight);
            }
            it.lblRes[i]->setHeight(cellHeight);
        }

        // Each control is placed against one that already has its place, so the order of these
        // calls matters.
        CTRLUTY_PlaceControl(*it.lblFirst, kCorner, nullptr, 5);
        CTRLUTY_PlaceControl(*it.lblSecond, kBelow, it.lblFirst, 3);
        CTRLUTY_PlaceControl(*it.lvwSource, kBelow, it.lblSecond, 3);
        CTRLUTY_PlaceControl(*it.fraAmount, kBelow, it.lvwSource, 10);
        CTRLUTY_PlaceControl(*it.lblRes[0], kCorner, nullptr, 0);
        CTRLUTY_PlaceControl(*it.lblRes[1], kBelow, it.lblRes[0], 3);
        CTRLUTY_PlaceControl(*it.lblRes[2], kBelow, it.lblRes[1], 3);
        CTRLUTY_PlaceControl(*it.lblResOK[0], kRightOf, it.lblRes[0], 3);
        CTRLUTY_PlaceControl(*it.lblResNG[0], kRightOf, it.lblRes[1], 3);
        CTRLUTY_PlaceControl(*it.lblResPass[0], kRightOf, it.lblRes[2], 3);
        for (int i = 1; i < 3; ++i) {
            CTRLUTY_PlaceControl(*it.lblResOK[i], kRightOf, it.lblResOK[i - 1], 3);
            CTRLUTY_PlaceControl(*it.lblResNG[i], kRightOf, it.lblResNG[i - 1], 3);
            CTRLUTY_PlaceControl(*it.lblResPass[i], kRightOf, it.lblResPass[i - 1], 3);
        }
        for (int i = 0; i < 3; ++i) CTRLUTY_PlaceControl(*it.lblObject[i], kBelow, it.lblResPass[i], 3);

        // The frame spans its contents, from the first row label to the right edge of the last OK
        // cell and the bottom of the object captions, so these must be placed first.
        it.fraAmount->setWidth(it.lblResOK[2]->left() + it.lblResOK[2]->width() - it.lblRes[0]->left());
        it.fraAmount->setHeight(it.lblObject[0]->top() + it.lblObject[0]->height() - it.lblRes[0]->top());
        CTRLUTY_PlaceControl(*it.cmdOK, kBottomAligned, it.fraAmount, 0);
        CTRLUTY_PlaceControl(*it.cmdOK, kRightAligned, it.lvwSource, 0);
        CTRLUTY_FitContainer(*it.cmdOK, nullptr, 5);
    }

    // Taken from the finished layout. If the inner width is 6200 and the list 6000, the offset is
    // 200, and a later inner width of 7000 gives a list of 6800.
    mMinWidth = form.width();
    mMinHeight = form.height();
    mListWidthOffset = form.innerWidth() - it.lvwSource->width();
    mListHeightOffset = form.innerHeight() - it.lvwSource->height();
    mOkBottomOffset = form.innerHeight() - it.cmdOK->top();
}

void FrmResultViewCore::Form_Moved(const ResultViewItems& it) {
    mLeft = it.form->left();
    mTop = it.form->top();
}

// Needs the offsets from Arrange_Controls. Until the form is shown, a resize only records its
// position.
void FrmResultViewCore::Form_Resize(ResultViewItems& it, bool shown) {
    LayoutItem& form = *it.form;
    if (!shown) {
        Form_Moved(it);
        return;
    }
    // Comes before the inner sizes are read, so that the list and button follow the size the form
    // ends up with.
    keepMinimumSize(form, mLeft, mTop, mMinWidth, mMinHeight);
    it.lvwSource->setWidth(form.innerWidth() - mListWidthOffset);
    it.lvwSource->setHeight(form.innerHeight() - mListHeightOffset);
    it.cmdOK->setTop(form.innerHeight() - mOkBottomOffset);
    CTRLUTY_PlaceControl(*it.fraAmount, kBelow, it.lvwSource, 10);
    CTRLUTY_PlaceControl(*it.cmdOK, kRightAligned, it.lvwSource, 0);
}

}  // namespace qel::comm
