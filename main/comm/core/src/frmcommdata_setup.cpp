// The CNC data dialog before a transfer: load, captions and lists, the queue in download
// order, loading an item into the controls, the OK rule, the layout and the placement.
#include "comm/frmcommdatacore.h"

#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/rterror.h"
#include "platform/textutil.h"

#include "frmcomm_internal.h"

#include <algorithm>
#include <vector>

namespace qel::comm {

using foundation::Resource2_GetResString;

namespace {

using namespace detail;
using C = CommDataControl;

constexpr int32_t kTextFileName = 264;
constexpr int32_t kTextUploadCaption = 600;
constexpr int32_t kTextUploadQuestion = 601;
constexpr int32_t kTextUploadNote = 602;
constexpr int32_t kTextUpdateCaption = 610;
constexpr int32_t kTextUpdateQuestion = 611;
constexpr int32_t kTextUploadAll = 620;
constexpr int32_t kTextSkip = 621;
constexpr int32_t kTextDataType = 630;
constexpr int32_t kTextPathNo = 631;
constexpr int32_t kTextUncertain = 640;
constexpr int32_t kTextYes = 127;
constexpr int32_t kTextCancel = 114;

// Lines up left edges. Adjust_Screen uses it as a second step, to correct the column after kBelow
// has set the row.
constexpr int16_t kLeftAligned = 21;

constexpr const char* kModule = "frmCommData";

// The Data Type and Path No. rows: the Path No. drop-down below the Data Type one with a gap,
// from its left edge, and each label level with its drop-down.
void placeListRows(LayoutItem& typeLabel, LayoutItem& typeBox, LayoutItem& pathLabel,
                   LayoutItem& pathBox) {
    // The type label must already have its place, since the other three hang from it directly or
    // through the type box. The boxes go first, because each label is then centred on its own box.
    CTRLUTY_PlaceControl(typeBox, kRightOf, &typeLabel, 20);
    CTRLUTY_PlaceControl(pathBox, kBelow, &typeBox, 8);
    centreOnRow(typeLabel, typeBox);
    CTRLUTY_PlaceControl(pathLabel, kLeftAligned, &typeLabel, 0);
    centreOnRow(pathLabel, pathBox);
}

}  // namespace

// The status line's callback captures this object, so the object must stay where it is for as long
// as the status line may call it.
FrmCommDataCore::FrmCommDataCore(FrmCommEnv env, FrmCommDataView& view)
    : env_(env), view_(view), services_(env.comm),
      statusLine_(env.ctx.prompt, [this](const std::string& text) { view_.setStatusText(text); }) {}

std::string FrmCommDataCore::text(int32_t n) const { return Resource2_GetResString(env_.ctx, n); }

// Read from the session on each call and not stored, so it follows the operation code that is set
// at that moment.
bool FrmCommDataCore::isUpload() const { return isUploadCode(env_.state.gCommOpCode); }

// The result points into this object, at services_ and env_.overwrite, so it must not outlive the
// dialog core.
foundation::NcProgEnv FrmCommDataCore::ncEnv() {
    // The data dialog's question names the item only: no FTP lookup.
    return foundation::NcProgEnv{env_.ctx, env_.state, &services_, nullptr, &env_.overwrite};
}

// Shows the error and returns without throwing again, so each caller chooses its own fallback
// after the call.
void FrmCommDataCore::reportError(const char* routine, const std::exception& e) {
    const foundation::RtError pending = asRtError(e);
    foundation::modNcProg_ShowErrorMessage(env_.ctx, kModule, routine, "", &pending);
}

// Clears the flags of the last run before Setup_Screen loads the first item. A Yes to All
// therefore lasts for one showing of the dialog and no longer.
void FrmCommDataCore::Form_Load() {
    mCancel = false;
    mBusy = false;
    mPainted = false;
    mOverwriteAll = false;
    env_.state.gCommDialogActive = true;
    env_.state.gSourceListFlags.assign(1, false);
    Setup_Screen();
}

// The order matters. Set_SourceList extends the file name caption and needs caption_ for a
// refusal, so the captions come first. Adjust_Screen measures the finished texts, and Set_Data
// needs the complete list.
void FrmCommDataCore::Setup_Screen() {
    Set_Captions();
    Set_SourceList();
    Adjust_Screen();
    Set_Data();
}

// An empty list, for example after a refused drop, closes the dialog as soon as it is shown. The
// result is true when it was closed.
bool FrmCommDataCore::Form_Activate() {
    if (view_.lstSource().count() != 0) return false;
    view_.closeDialog();
    return true;
}

// OK gets the focus only when neither Skip nor Cancel can take it. The form itself stands for no
// usable button, and Set_Data then sets no focus.
CommDataControl FrmCommDataCore::firstFocus() const {
    for (C c : {C::cmdSkip, C::cmdCAN, C::cmdOK})
        if (view_.isEnabled(c) && view_.isVisible(c)) return c;
    return C::form;
}

void FrmCommDataCore::Set_Captions() {
    const bool upload = isUpload();
    caption_ = text(upload ? kTextUploadCaption : kTextUpdateCaption);
    view_.setCaption(C::form, caption_);
    env_.state.gDialogCaptions.setCommCaption(caption_);
    view_.setCaption(C::lblFirst, text(upload ? kTextUploadQuestion : kTextUpdateQuestion));
    view_.setCaption(C::lblFileName, text(kTextFileName));
    view_.setCaption(C::lblDataType, text(kTextDataType));
    view_.setCaption(C::lblPath, text(kTextPathNo));
    view_.setCaption(C::lblLast, upload ? text(kTextUploadNote) : std::string());
    view_.setVisible(C::lblLast, upload);
    view_.setCaption(C::cmdOK, text(kTextYes));
    view_.setCaption(C::cmdAll, text(kTextUploadAll));
    view_.setVisible(C::cmdAll, upload);
    view_.setCaption(C::cmdSkip, text(kTextSkip));
    view_.setCaption(C::cmdCAN, text(kTextCancel));

    view_.clearEntries(C::cmbPath);
    // The uncertain entry takes position 0, so path p stands at position p. With two paths the
    // positions 0, 1 and 2 show uncertain, 1 and 2. selectedPath and Ger_FileInfo use the position
    // as the path number, so nothing may be put in between.
    view_.addEntry(C::cmbPath, text(kTextUncertain), 0);
    // Without a machine configuration only the uncertain entry is listed, and Check_OKEnable does
    // not accept that one.
    const int32_t paths = env_.ctx.gConfMcn ? env_.ctx.gConfMcn->McnInfo.ControlPath : 0;
    for (int32_t p = 1; p <= paths; ++p) view_.addEntry(C::cmbPath, std::to_string(p), p);

    view_.clearEntries(C::cmbDataType);
    // Unlike the paths, a data type's position says nothing about its number. The number is kept
    // as the entry's data, with -1 for uncertain.
    view_.addEntry(C::cmbDataType, text(kTextUncertain), -1);
    if (foundation::clsCncDataCol* col = env_.ctx.gCncDataCol.get()) {
        for (int32_t i = 1; i <= col->pGetStnDataCnt(); ++i) {
            foundation::clsCncDataInfo info;
            // A type whose details cannot be read is left out, so later types move up and their
            // position can differ from i.
            if (col->pGetStnDataInfoFromIndex(i, info))
                view_.addEntry(C::cmbDataType, info.sTypeDisp, info.nType);
        }
    }
}

// Fills the list from the dropped files, the PC file view or the CNC file view, and sets the
// source folder that Comm_Download puts before each file name. Only an update is sorted; an upload
// keeps the order of the view.
void FrmCommDataCore::Set_SourceList() {
    foundation::SessionState& st = env_.state;
    foundation::ListBox& list = view_.lstSource();
    if (!isUpload()) {
        if (st.gCommSourceKind == 2) {
            list.clear();
            const foundation::DroppedSource drop =
                foundation::modNcProg_DroppedSource(st.gDroppedFiles, false);
            st.gCommSourceFolder = pcFolderText(drop.folder);
            // Nothing to list: the dialog closes when it is shown.
            if (!foundation::modNcProg_RefuseDroppedSource(env_.ctx, drop, caption_)) {
                for (const foundation::DroppedFile& d : drop.items) {
                    const std::size_t at = static_cast<std::size_t>(list.count());
                    list.addItem(foundation::modNcProg_GetLeafName(d.Path, "/"));
                    // The flags run parallel to the list lines. Form_Load leaves one flag, so the
                    // third file, at position 2, makes the vector grow to 3.
                    if (st.gSourceListFlags.size() < at + 1) st.gSourceListFlags.resize(at + 1, false);
                    st.gSourceListFlags[at] = false;
                }
            }
        } else {
            const std::string folder = pcFolderText(st.gPcFolder);
            st.gCommSourceFolder = folder;
            foundation::modNcProg_CollectSelectedFiles(env_.main.lvwFile(), list, st.gSourceListFlags,
                                                       "");
            view_.setFolderCaption(C::lblFileName, view_.caption(C::lblFileName), folder);
        }
        SourceList_ChangeOrder();
    } else {
        // Only this family has a source folder taken from the selected key; for the others the
        // text is empty.
        st.gCommSourceFolder =
            st.gCncFamily == "KR64e" ? cncFolderText(st.gNcCurrentKey, false, "") : std::string();
        foundation::modNcProg_CollectSelectedFiles(env_.main.lvwNcFile(), list, st.gSourceListFlags, "");
    }
    // Taken once the list is final, because Set_Data works out the next line from this number and
    // the list's count.
    mRemaining = list.count();
}

// Copies the names out, sorts them and fills the list again. The list is cleared only after each
// order has been read, so a failed lookup loses no names.
void FrmCommDataCore::SourceList_ChangeOrder() {
    foundation::ListBox& list = view_.lstSource();
    const int n = list.count();
    if (n == 0) return;
    struct Entry {
        std::string name;
        int16_t order;
    };
    std::vector<Entry> entries;
    try {
        for (int i = 0; i < n; ++i) {
            const std::string name = list.item(i);
            // Without the data collection each name gets 0, and the sort then changes nothing.
            const int16_t order =
                env_.ctx.gCncDataCol ? env_.ctx.gCncDataCol->pGetDownOrderFromDataName(name) : 0;
            entries.push_back({name, order});
        }
    } catch (const std::exception& e) {
        // The list keeps the order it had.
        reportError("SourceList_ChangeOrder", e);
        return;
    }
    // Kinds with a download order first, lowest first; two of one order (the same kind of
    // two paths) and all the others keep the order they came in.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // For A, B, C, D with the orders 0, 3, 1, 3 the result is C, B, D, A. Two names without an
        // order compare as equal in both directions, which the sort needs for a valid comparison.
        const bool ao = a.order > 0, bo = b.order > 0;
        if (ao != bo) return ao;
        return ao && a.order < b.order;
    });
    list.clear();
    for (const Entry& e : entries) list.addItem(e.name);
}

// Loads the next waiting item into the controls and returns its line, or -1 when none is left or
// loading failed. Callers take -1 as the end of the run.
int FrmCommDataCore::Set_Data() {
    try {
        if (mRemaining <= 0) return -1;
        foundation::ListBox& list = view_.lstSource();
        const int index = list.count() - mRemaining;
        view_.selectSourceLine(index);
        current_ = index;
        // Counted down before the controls are filled, so an item that fails to load is used up
        // and not offered again.
        --mRemaining;
        const std::string name = list.item(index);
        const DataFileInfo info = Ger_FileInfo(name);
        Set_Controls(name, info.typeIndex, info.pathIndex);
        if (!isUpload()) {
            view_.setEnabled(C::txtFileName, false);
            // Type and path are both known from the name, so the type is locked. The path stays
            // open unless the data is common to all paths; if either is unknown, the user must
            // choose both.
            if (info.typeIndex != 0 && info.pathIndex != 0) {
                view_.setEnabled(C::cmbDataType, false);
                view_.setEnabled(C::cmbPath, !info.common);
            } else {
                view_.setEnabled(C::cmbDataType, true);
                view_.setEnabled(C::cmbPath, true);
            }
        } else {
            // The reverse of the update: the CNC data is fixed, and only the name of the PC file
            // can be changed.
            view_.setEnabled(C::txtFileName, true);
            view_.setEnabled(C::cmbDataType, false);
            view_.setEnabled(C::cmbPath, false);
        }
        // Chosen last, because firstFocus looks at which buttons are enabled, and Set_Controls has
        // just decided that for OK.
        const C focus = firstFocus();
        if (focus != C::form) view_.setFocus(focus);
        return index;
    } catch (const std::exception& e) {
        reportError("Set_Data", e);
        Check_OKEnable();
        return -1;
    }
}

// Turns a data name into positions in the two drop-downs. The search starts at 1 to pass over the
// uncertain entry, and a name the collection does not know returns the defaults.
DataFileInfo FrmCommDataCore::Ger_FileInfo(const std::string& name) {
    DataFileInfo out;
    try {
        foundation::clsCncDataCol* col = env_.ctx.gCncDataCol.get();
        foundation::clsCncDataInfo info;
        if (!col || !col->pGetDataInfoFromDataName(name, info)) return out;
        for (int i = 1; i < view_.entryCount(C::cmbDataType); ++i)
            if (view_.entryData(C::cmbDataType, i) == info.nType) {
                out.typeIndex = i;
                break;
            }
        // The path number serves directly as the position, so path 2 selects entry 2. Common data
        // has no path of its own and takes entry 1, which also satisfies the OK rule.
        out.pathIndex = info.bCommon ? 1 : info.nPathNo;
        out.common = info.bCommon;
    } catch (const std::exception& e) {
        reportError("Ger_FileInfo", e);
        // Drops a half-filled result, so that a type found before the error is not used without
        // its path.
        out = DataFileInfo{};
    }
    return out;
}

void FrmCommDataCore::Set_Controls(const std::string& name, int typeIndex, int pathIndex) {
    view_.setFileName(name);
    view_.selectEntry(C::cmbDataType, typeIndex);
    view_.selectEntry(C::cmbPath, pathIndex);
    // The lists may already show these entries, so no change would run the rule.
    Check_OKEnable();
}

// OK and Upload All need a name that is more than spaces and a real choice in both lists; position
// 0, the uncertain entry, is not enough.
void FrmCommDataCore::Check_OKEnable() {
    const bool ok = !text::trim(view_.fileName()).empty() && view_.selectedEntry(C::cmbDataType) > 0 &&
                    view_.selectedEntry(C::cmbPath) > 0;
    view_.setEnabled(C::cmdOK, ok);
    view_.setEnabled(C::cmdAll, ok);
}

// Works in three steps: sizes from the texts and the font, then positions, then the form fitted
// around them. Each placement refers to a control placed earlier, so the lines cannot change order
// freely.
void FrmCommDataCore::Adjust_Screen() {
    // Changing the form's size can lead back here; such a nested call returns at once and leaves
    // the running layout alone.
    if (adjusting_) return;
    adjusting_ = true;
    try {
        FrmCommDataView& v = view_;
        LayoutItem& form = v.item(C::form);
        LayoutItem& lblFirst = v.item(C::lblFirst);
        LayoutItem& lblFileName = v.item(C::lblFileName);
        LayoutItem& txtFileName = v.item(C::txtFileName);
        LayoutItem& lblDataType = v.item(C::lblDataType);
        LayoutItem& cmbDataType = v.item(C::cmbDataType);
        LayoutItem& lblPath = v.item(C::lblPath);
        LayoutItem& cmbPath = v.item(C::cmbPath);
        LayoutItem& lblLast = v.item(C::lblLast);
        LayoutItem& cmdOK = v.item(C::cmdOK);
        LayoutItem& cmdAll = v.item(C::cmdAll);
        LayoutItem& cmdSkip = v.item(C::cmdSkip);
        LayoutItem& cmdCAN = v.item(C::cmdCAN);
        LayoutItem& sbar = v.item(C::sbarComm);

        v.setVisible(C::lstSource, false);
        form.setWidth(1);
        form.setHeight(1);
        LayoutScope scope(form);
        CTRLUTY_SizeToText(lblFirst, "", 1, 1);
        CTRLUTY_SizeToText(lblLast, "", 1, 1);
        CTRLUTY_UniformSize({&lblFirst, &lblLast}, true, true);
        CTRLUTY_SizeToText(lblDataType, "", 1, 1);
        CTRLUTY_SizeToText(lblPath, "", 1, 1);
        CTRLUTY_UniformSize({&lblDataType, &lblPath}, true, true);
        CTRLUTY_SizeToText(lblFileName, "", 1, 1);

        // Widths are multiples of a capital W, so they follow the form's font. If W is 10 wide,
        // the type list gets 370, the path list 130 and the file name box 500.
        const double w = form.measure("W").width;
        const double w25 = form.measure(std::string(25, 'W')).width;
        const double h = form.measure(std::string(20, 'W')).height;
        cmbDataType.setWidth(37 * w);
        cmbPath.setWidth(13 * w);
        txtFileName.setWidth(50 * w);
        sizeLineBox(txtFileName);
        cmdOK.setWidth(9 * w);
        cmdAll.setWidth(w25 / 9 * 5);
        cmdSkip.setWidth(cmdOK.width());
        cmdCAN.setWidth(cmdOK.width());
        cmdOK.setHeight(2.5 * h);
        for (LayoutItem* b : {&cmdAll, &cmdSkip, &cmdCAN}) b->setHeight(cmdOK.height());
        sbar.setHeight(env_.main.sbarMainHeight());

        CTRLUTY_PlaceControl(lblFirst, kCorner, nullptr, 5);
        if (!isUpload()) {
            v.setVisible(C::cmdAll, false);
            v.setVisible(C::lblLast, false);
            CTRLUTY_PlaceControl(lblFileName, kBelow, &lblFirst, 10);
            CTRLUTY_PlaceControl(txtFileName, kBelow, &lblFileName, 3);
            CTRLUTY_PlaceControl(lblDataType, kBelow, &txtFileName, 8);
            placeListRows(lblDataType, cmbDataType, lblPath, cmbPath);
            CTRLUTY_PlaceControl(cmdOK, kBelow, &cmbPath, 12);
            // The step before puts OK under the path list, and so in the column of the lists; this
            // one moves it back to the labels' column.
            CTRLUTY_PlaceControl(cmdOK, kLeftAligned, &lblPath, 0);
            CTRLUTY_PlaceControl(cmdSkip, kRightOf, &cmdOK, 5);
            CTRLUTY_PlaceControl(cmdCAN, kRightOf, &cmdSkip, 5);
        } else {
            // An upload shows type and path above the file name, then the note and four buttons.
            // An update has the file name on top and three buttons.
            CTRLUTY_PlaceControl(lblDataType, kBelow, &lblFirst, 10);
            placeListRows(lblDataType, cmbDataType, lblPath, cmbPath);
            CTRLUTY_PlaceControl(lblFileName, kBelow, &cmbPath, 8);
            CTRLUTY_PlaceControl(lblFileName, kLeftAligned, &lblPath, 0);
            CTRLUTY_PlaceControl(txtFileName, kBelow, &lblFileName, 3);
            CTRLUTY_PlaceControl(lblLast, kBelow, &txtFileName, 10);
            CTRLUTY_PlaceControl(cmdOK, kBelow, &lblLast, 10);
            CTRLUTY_PlaceControl(cmdAll, kRightOf, &cmdOK, 5);
            CTRLUTY_PlaceControl(cmdSkip, kRightOf, &cmdAll, 5);
            CTRLUTY_PlaceControl(cmdCAN, kRightOf, &cmdSkip, 5);
        }
        // The note was given the same size as the question above, so this makes the box at least
        // as wide as both, even when the note is hidden.
        if (lblLast.width() > txtFileName.width()) txtFileName.setWidth(lblLast.width());
        // A folder after the file name's caption that needs more than the box's width is
        // shortened.
        lblFileName.setWidth(txtFileName.width());
        CTRLUTY_FitContainer(txtFileName, nullptr, 5);
        CTRLUTY_PlaceControl(sbar, kBelow, &cmdCAN, 5);
        sbar.setLeft(0);
        // Done after the first fit, when the form has its width; the second fit then makes room
        // for the bar.
        sbar.setWidth(form.innerWidth());
        CTRLUTY_FitContainer(sbar, nullptr, 0);
    } catch (const std::exception& e) {
        reportError("Adjust_Screen", e);
    }
    // Outside the try block, so it also runs after a reported error. If the flag stayed set, each
    // later call would return without a layout.
    adjusting_ = false;
}

}  // namespace qel::comm
