// The PC side's events: the PC tree's node clicks, keys and progress, the PC status bar
// and refreshes, the View menu's list commands, the page slider and the toolbar.
#include "window/pclist.h"
#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"

#include "foundation/ui/fittedtext.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtlayout.h"
#include "platform/folders.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTreeWidget>

namespace qel::window::ui {

using comm::ui::qs;
using foundation::ui::str;

namespace {

// The node must not be null; the callers check that first.
std::string keyOf(const QTreeWidgetItem* node) {
    return node->data(0, foundation::ui::kNodeKeyRole).toByteArray().toStdString();
}

// Windows virtual-key codes, as the tree reports them.
constexpr int16_t kKeyF5 = 116;
constexpr int16_t kKeyV = 86;
// The shift state is compared as a whole, so F5 with a modifier held is not taken as a refresh.
constexpr int16_t kShiftNone = 0;
constexpr int16_t kShiftCtrl = 2;

// A left press on the page slider chooses the page under the pointer; the control does not
// step by itself.
class PageSliderPress : public QObject {
public:
    PageSliderPress(FrmQelMain& w, QObject* parent) : QObject(parent), w_(w) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt reports the second press of a quick pair as a double click. Without that case the
        // slider would handle every such press in its own way.
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return QObject::eventFilter(watched, event);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return QObject::eventFilter(watched, event);
        // Turned into twips because sldPage_MouseDown measures the slider's height in twips too.
        const double y = mouse->position().y() * foundation::ui::twipsPerPixelY(w_.sldPage);
        w_.sldPage_MouseDown(1, y);
        // Stops the event here, so the slider neither steps nor starts a drag.
        return true;
    }

private:
    FrmQelMain& w_;
};

}  // namespace

// The PC tree's events for the window.
class FrmQelMain::PcTreeEvents : public trees::ui::cDTreeEvents {
public:
    explicit PcTreeEvents(FrmQelMain& w) : w_(w) {}
    // The tree holds a bare pointer from Bind_PcTreeEvents, so the object takes itself off the
    // tree before it goes.
    ~PcTreeEvents() override {
        if (w_.clsDTree) w_.clsDTree->removeObserver(this);
    }

    void NodeClick(QTreeWidgetItem*& nodX) override { w_.clsDTree_NodeClick(nodX); }
    // The arguments are passed on by reference, so the handler's answer in bRefresh gets back to
    // the tree.
    void KeyDownBeforeRefresh(int16_t& KeyCode, int16_t& Shift, bool& bRefresh) override {
        w_.clsDTree_KeyDownBeforeRefresh(KeyCode, Shift, bRefresh);
    }
    void ProgressBarStart(int32_t lMin, int32_t lMax) override { w_.Progress_Start(lMin, lMax); }
    void ProgressBarSet(int32_t lValue) override { w_.Progress_Set(lValue); }
    void ProgressBarEnd() override { w_.Progress_End(); }

private:
    FrmQelMain& w_;
};

// ---- The PC tree ----

void FrmQelMain::clsDTree_NodeClick(QTreeWidgetItem* nodX) {
    if (!nodX || !clsDTree) return;
    Lock_Screen(true);
    const int16_t button = clsDTree->MouseDownButton();
    if (button != 0 && button != 1) {
        // Only the left button chooses a source: the selection goes back where it was.
        QTreeWidgetItem* previous = clsDTree->TvwPreSelectedNode();
        {
            // Putting the old selection back must not be reported as another change of node.
            const QSignalBlocker quiet(tvwSource);
            tvwSource->setCurrentItem(previous);
        }
        clsDTree->DropHighlight(previous);
        Lock_Screen(false);
        return;
    }
    // A top node has no folder to list: the list is emptied, its tag takes the node's key and the
    // path leaves the status bar.
    if (!nodX->parent()) {
        lvwFile->clearItems();
        lvwFile->setTag(qs(keyOf(nodX)));
        Set_PcStatusBar(false);
        Lock_Screen(false);
        return;
    }
    // Read before Select_Source is called, so that a choice that fails can be undone.
    const std::string previousText = cmbSource->currentIndex() >= 0 ? str(cmbSource->currentText()) : "";
    // The source tree holds My Computer only: every other node is a drive or a folder.
    const std::string path = keyOf(nodX);
    if (Check_DirectoryExists(path)) {
        // A result of 0 counts as failure, and the source chosen before is selected again.
        if (Select_Source(str(nodX->text(0)), "MYCOMPUTER", true) == 0)
            Select_Source(previousText, "MYCOMPUTER", true);
    } else {
        lvwFile->clearItems();
    }
    // Lets waiting events such as repaints run while clicks and keys stay queued, so a second node
    // click cannot come in halfway through this one.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (session_.gNcConnected || ftpConnected()) Apply_FileSepBarPosition();
    Lock_Screen(false);
}

void FrmQelMain::clsDTree_KeyDownBeforeRefresh(int16_t& KeyCode, int16_t& Shift, bool& bRefresh) {
    // Set first, so that each later return lets the tree go on with its own refresh; only F5 turns
    // it off.
    bRefresh = true;
    session_.gDialogOffsetX = 0;
    session_.gDialogOffsetY = 0;
    if (KeyCode == kKeyF5 && Shift == kShiftNone) {
        // The window refreshes both sides itself, never the tree alone.
        bRefresh = false;
        ScreenRefresh();
    } else if (KeyCode == kKeyV && Shift == kShiftCtrl) {
        QTreeWidgetItem* node = tvwSource->currentItem();
        if (!node || !node->parent()) return;
        const std::string parentKey = keyOf(node->parent());
        const std::string tag = str(node->data(0, foundation::ui::kNodeTagRole).toString());
        // Nodes below "FTP_LIST" are refused, nodes below "MACHINE_LIST" are taken with or without
        // a tag, and elsewhere only a node without a tag is taken.
        if (parentKey == "FTP_LIST" || (parentKey != "MACHINE_LIST" && !tag.empty())) return;
        // Stored before the menu command runs, since that call is given only an index and not the
        // node.
        session_.gDropTargetItem =
            foundation::DropTargetNode{keyOf(node), parentKey, str(node->text(0))};
        if (clipboard.pcNames.count() > 0) mnuPcFileContextSub_Click(46);
    }
}

// ---- PC status bar and refresh ----

void FrmQelMain::Set_PcStatusBar(bool show) {
    const std::string label = show ? text(143) : std::string();
    const std::string folder = show ? folders::withTrailingSlash(session_.gPcFolder) : std::string();
    sbarFile->setPanelAutoSize(2, PanelBar::AutoSize::Contents);
    sbarFile->setPanelText(2, qs(label));
    // The added space keeps the panel's text from being empty when the path is hidden; the tooltip
    // gets the folder without it.
    sbarFile->setPanelText(3, qs(folder + " "));
    sbarFile->setPanelAutoSize(3, PanelBar::AutoSize::Spring);
    sbarFile->setToolTip(foundation::ui::pathToolTip(qs(folder), sbarFile));
}

void FrmQelMain::Refresh_PcSide(bool toFirstPage) {
    // Nothing is read before a source is chosen. After that, a caller that wants a new reading
    // must set gPcListChanged first; otherwise only the status message is renewed.
    if (session_.gSourceKind == 0) return;
    if (session_.gPcListChanged) {
        Read_PcFileList(toFirstPage ? 0 : session_.gPcPageNo, true);
        session_.gPcListChanged = false;
    } else {
        Show_StatusMessage(10);
    }
}

void FrmQelMain::Refresh_BothSides() {
    Refresh_PcSide(false);
    Refresh_NcSide();
}

void FrmQelMain::Refresh_PcTreeNode() {
    QTreeWidgetItem* node = tvwSource->currentItem();
    if (!node || !clsDTree) return;
    const std::string key = keyOf(node);
    // An open node is listed again. A closed one without children gets a dummy node, and a closed
    // one that has children stays as it is.
    if (node->isExpanded())
        clsDTree->Path2(key);
    else if (node->childCount() == 0)
        clsDTree->AddDummyNode(key);
}

// ---- View menu and toolbar ----

void FrmQelMain::mnuViewUpper_Click(int16_t index) {
    // Entries 3 to 6 stand for list modes 1 to 4, so index 5 sets mode 3; other indexes are
    // ignored.
    if (index >= 3 && index <= 6) Set_UpperListMode(index - 2);
}

void FrmQelMain::mnuViewLower_Click(int16_t index) {
    if (index >= 3 && index <= 6) Set_LowerListMode(index - 2);
}

void FrmQelMain::mnuViewUpperArrange_Click(int16_t index) {
    if (index == 8) {
        // The stored flag is the check mark (a menu's own toggle may have run first).
        Set_UpperAutoArrange(!session_.gUpperAutoArrange);
        return;
    }
    if (index < 0 || index > 6) return;
    Set_UpperSortItem(index + 1, true);
    // With several pages, sorting the rows shown would order that page alone. The folder is listed
    // again in the new order and shown from its first page; a single page is sorted in place.
    if (session_.gRefreshBeforeSort || session_.gPcPageCount > 1) {
        session_.gPcListChanged = true;
        Refresh_PcSide(true);
    } else {
        Sort_ListView(lvwFile, lvwFile->SortOrder() == 0 ? kFolderTag : "");
    }
}

void FrmQelMain::mnuViewLowerArrange_Click(int16_t index) {
    if (index == 8) {
        Set_LowerAutoArrange(!session_.gLowerAutoArrange);
        return;
    }
    if (index < 0 || index > 6) return;
    Set_LowerSortItem(index + 1, true);
    // Unlike the upper list, no page count matters here: only the setting decides between a new
    // reading and sorting in place.
    if (session_.gRefreshBeforeSort) {
        session_.gPcListChanged = true;
        if (ftpConnected() || session_.gNcConnected) Refresh_NcSide();
    } else {
        Sort_ListView(lvwNcFile, lvwNcFile->SortOrder() == 0 ? kFolderTag : "");
    }
}

void FrmQelMain::tbarMain_ButtonClick(const QString& key) {
    // The button tables start at 0 and the modes at 1. A key found in neither table falls through
    // to the connection buttons below.
    for (int mode = 1; mode <= 4; ++mode) {
        if (key == kUpperViewButtons[mode - 1])
            Set_UpperListMode(mode);
        else if (key == kLowerViewButtons[mode - 1])
            Set_LowerListMode(mode);
    }
    if (key == "CONN_NC") mnuCommConn_Click(1);
    else if (key == "CONN_FTP" || key == "CONN_DS") mnuCommConn_Click(2);
}

// ---- Page slider ----

void FrmQelMain::Setup_PageSlider() {
    // Page 1 at the top, one mark a page.
    sldPage->setInvertedAppearance(true);
    // Makes the keys and the wheel follow the picture: moving down goes to a higher page.
    sldPage->setInvertedControls(true);
    sldPage->setTickPosition(QSlider::TicksRight);
    sldPage->setTickInterval(1);
    sldPage->setSingleStep(1);
    sldPage->setPageStep(1);
    sldPage->setRange(1, 1);
    // The slider is the filter's parent and deletes it with itself.
    sldPage->installEventFilter(new PageSliderPress(*this, sldPage));
    // Connected last, because setRange above moves the value from 0 to 1 and that change is no
    // request for a page.
    connect(sldPage, &QSlider::valueChanged, this, [this](int) { sldPage_Change(); });
}

// Values set in code read nothing.
void FrmQelMain::setPageSlider(int32_t max, int32_t value) {
    // The old state is put back, not simply false: sldPage_Change reaches this method through
    // Read_PcFileList with the flag already up, and must find it still up afterwards.
    const bool changing = mSldChanging_;
    mSldChanging_ = true;
    sldPage->setRange(1, max);
    // With a value of 0 only the range is set, and Qt brings a value beyond the new maximum down
    // to it.
    if (value > 0) sldPage->setValue(value);
    mSldChanging_ = changing;
}

void FrmQelMain::sldPage_MouseDown(int16_t button, double yTwips) {
    if (button != 1) return;
    mSldMouseDown = true;
    sldPage->setPageStep(0);
    const double height = sldPage->height() * foundation::ui::twipsPerPixelY(sldPage);
    // Both ends count: a range of 1 to 5 gives 5 ticks.
    const int32_t ticks = sldPage->maximum() - sldPage->minimum() + 1;
    const int32_t page = SliderPageAt(yTwips, height, ticks);
    if (page == sldPage->value())
        sldPage_Change();  // no change event follows: the press still ends here
    else
        sldPage->setValue(page);
}

void FrmQelMain::sldPage_Change() {
    // The slider is moved inside this method and during the reading it starts. Those changes come
    // back here and must not start a second reading.
    if (mSldChanging_) return;
    mSldChanging_ = true;
    int32_t wanted = sldPage->value();
    if (wanted != session_.gPcPageNo) {
        if (wanted > session_.gPcPageCount) {
            if (!mSldMouseDown) sldPage->setValue(session_.gPcPageCount);
            // A slider at 5 with only 3 pages left gets a maximum of 3, and page 3 is asked for.
            // The maximum stays at least 1, so the range is valid even with no pages.
            sldPage->setMaximum(std::max<int32_t>(1, session_.gPcPageCount));
            wanted = session_.gPcPageCount;
        }
        if (session_.gNoMsgPageMove || Show_ConfirmMessage(3, foundation::kPromptOkCancel, std::to_string(wanted)) ==
                                           foundation::kResultOk) {
            Lock_Screen(true);
            // Turning a page reads from the listing already built.
            Read_PcFileList(wanted, false);
            Lock_Screen(false);
        } else {
            // The user declined, so the slider goes back to the page still shown.
            sldPage->setValue(session_.gPcPageNo);
        }
    }
    mSldChanging_ = false;
    if (!mSldMouseDown) sldPage->setPageStep(1);
    mSldMouseDown = false;
}

// ---- Set-up ----

void FrmQelMain::Setup_PcSide() {
    Setup_PageSlider();
    // The object hears nothing yet: Bind_PcTreeEvents registers it and does nothing unless both it
    // and the tree exist, so this set-up has to come first.
    pcTreeEvents_ = std::make_shared<PcTreeEvents>(*this);
}

void FrmQelMain::Bind_PcTreeEvents() {
    if (clsDTree && pcTreeEvents_) clsDTree->addObserver(pcTreeEvents_.get());
}

}  // namespace qel::window::ui
