// Drag and drop of the main window: the drags the two lists start, the drag-overs and drops
// of both lists and both trees, and the commands a drop starts once the drag has ended.
#include "window/ui/frmqelmain.h"

#include "foundation/ui/uitext.h"

#include "treenodes.h"

#include "comm/ui/qteventpump.h"
#include "foundation/ncprog.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtlayout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTreeWidget>

namespace qel::window::ui {

using foundation::ui::str;

namespace {

// "Download Program": a desktop drop on the CNC side is a download.
constexpr int32_t kTextDownloadProgram = 7;

// A tree node as the drop rules see it.
DragNode nodeOf(QTreeWidgetItem* node) {
    DragNode n;
    // A null node returns before exists is set, so the drop rules can be asked about a point with
    // no node under it.
    if (!node) return n;
    n.exists = true;
    n.key = nodeKey(node);
    n.tag = str(node->data(0, foundation::ui::kNodeTagRole).toString());
    n.hasChildren = node->childCount() > 0;
    if (QTreeWidgetItem* parent = node->parent()) {
        n.hasParent = true;
        n.parentKey = nodeKey(parent);
    }
    return n;
}

foundation::DropTargetNode targetOf(QTreeWidgetItem* node) {
    // Goes through nodeOf, so a null node gives empty keys and an empty text instead of being
    // read.
    const DragNode n = nodeOf(node);
    return {n.key, n.parentKey, node ? str(node->text(0)) : std::string()};
}

DragItem itemOf(const FileListView* list, int row) {
    DragItem item;
    // HitTest gives a negative row where there is no item; the rules then get an item without
    // exists, which stands for the list's empty area.
    if (row < 0 || row >= list->itemCount()) return item;
    item.exists = true;
    item.isFolder = list->tag(row) == "DIR";
    item.key = str(list->model()->row(row).key);
    return item;
}

}  // namespace

// Everything a drop captured for its command, which runs once the drag has ended.
struct FrmQelMain::PostedDrop {
    // Tells runPostedDrop which list or tree has to lose its drop highlight at the end.
    enum Surface { PcList, NcList, SourceTree, FtpTree };
    Surface surface = PcList;
    // Stays at its default when the drag was refused; both drop handlers count on that default
    // being DropCommand::None.
    DropPlan plan;
    std::optional<foundation::DropTargetNode> target;
    // Kept here because startListDrag clears the session's flag as soon as the drag returns,
    // before the posted command runs.
    bool folderTransfer = false;
    std::vector<foundation::DroppedFile> droppedFiles;
    // A desktop drop of which nothing was found on disk: its paths, named in a box.
    std::vector<std::string> vanished;
    // The session's positions at the moment of the drop, in twips. Another drop or the opened
    // Communication menu may overwrite the session's own before the command runs.
    double dialogX = 0, dialogY = 0;
    double mouseX = 0, mouseY = 0;
};

// The drag-overs and drops the two tree controllers pass on.
class FrmQelMain::TreeDrops : public trees::ui::cDTreeEvents {
public:
    // One instance serves each tree; sourceTree_ picks the view, the highlight and the rule
    // functions.
    TreeDrops(FrmQelMain& w, bool sourceTree) : w_(w), sourceTree_(sourceTree) {}

    void OLEDragOver(const QMimeData*& Data, int32_t& Effect, int16_t&, int16_t&, float&, float&,
                     int16_t& State) override {
        if (State == 1) return;  // the drag left the tree
        const DragData data = w_.Get_DragData(Data);
        const DragState s = w_.dragState();
        DragOverResult r;
        if (sourceTree_) {
            // Only the other tree's highlight goes back to its selection. This tree's highlight
            // must stay, because it is read next as the node under the mouse.
            w_.treeHighlightsToSelection(false, true);
            r = SourceTreeDragOver(s, data, nodeOf(w_.clsDTree->DropHighlight()));
        } else {
            w_.treeHighlightsToSelection(true, false);
            // The path count is looked up only if the rules ask for it, and a failed lookup counts
            // as 0 paths.
            r = FtpTreeDragOver(s, data, nodeOf(w_.clsFtpTree->DropHighlight()), [this](int32_t mcn) {
                int32_t paths = 0;
                return w_.Get_Machine_Path(std::to_string(mcn), paths) ? paths : 0;
            });
        }
        // A result without a pointer keeps the one of the previous move in force, which is why the
        // effect is taken from mDragPointer and not from the result.
        if (r.pointer) w_.mDragPointer = *r.pointer;
        Effect = w_.mDragPointer == kDragRefused ? 0 : 1;
    }

    // The drag's pointer is the drag's own and goes with it; every other pointer (a lock's
    // hourglass) stays with its owner.
    void OLEDragDrop(const QMimeData*& Data, int32_t& Effect, int16_t&, int16_t& Shift, float& x,
                     float& y) override {
        trees::ui::cDTree& tree = sourceTree_ ? *w_.clsDTree : *w_.clsFtpTree;
        QTreeWidget* view = sourceTree_ ? w_.tvwSource : w_.tvwFtp;
        w_.session_.gListMouseX = x;
        w_.session_.gListMouseY = y;
        // The position arrives in twips of the viewport. It is turned into pixels, mapped to the
        // screen, measured from the corner of the window's frame and turned back into twips with
        // the window's own scale.
        const QPoint at(foundation::ui::pixelsX(view->viewport(), x), foundation::ui::pixelsY(view->viewport(), y));
        const QPoint offset = view->viewport()->mapToGlobal(at) - w_.frameGeometry().topLeft();
        w_.session_.gDialogOffsetX = offset.x() * foundation::ui::twipsPerPixelX(&w_);
        w_.session_.gDialogOffsetY = offset.y() * foundation::ui::twipsPerPixelY(&w_);
        // Refused until a command has been planned, so the early return below reports no action to
        // the sender.
        Effect = 0;
        PostedDrop drop;
        drop.surface = sourceTree_ ? PostedDrop::SourceTree : PostedDrop::FtpTree;
        QTreeWidgetItem* node = tree.DropHighlight();
        const DragData data = w_.Get_DragData(Data);
        // The last drag-over's verdict counts for the drop as well; when it was a refusal, no rule
        // is asked and the plan stays empty.
        if (w_.mDragPointer != kDragRefused) {
            if (sourceTree_) {
                drop.plan = PlanSourceTreeDrop(data, nodeOf(node), Shift);
            } else {
                int32_t shellKind = 0;
                // The files are read from the mime data now, since that data belongs to the drag
                // and the command runs only after it.
                if (data == DragData::ShellItems)
                    shellKind = w_.Get_DraggedFiles(Data, drop.droppedFiles, &drop.vanished);
                drop.plan = PlanFtpTreeDrop(w_.dragState(), data, nodeOf(node), shellKind);
            }
        }
        // Without vanished files runPostedDrop is called at once: with no command it does nothing
        // but its reset, so no dialog can open inside the drag.
        if (drop.plan.command == DropCommand::None) {
            // The box about a drop of vanished files comes after the drag, as a command would.
            if (drop.vanished.empty())
                w_.runPostedDrop(drop);
            else
                w_.postDrop(drop);
            return;
        }
        drop.target = targetOf(node);
        Effect = 1;  // reported as a copy, whatever the sender proposed
        w_.postDrop(drop);
    }

private:
    FrmQelMain& w_;
    bool sourceTree_;
};

// Both trees must exist by now. The window keeps ownership of the observers and the trees get bare
// pointers, so the two members must live as long as the trees may call them.
void FrmQelMain::attachTreeDrops() {
    treeDrops_ = std::make_unique<TreeDrops>(*this, true);
    clsDTree->addObserver(treeDrops_.get());
    ftpTreeDrops_ = std::make_unique<TreeDrops>(*this, false);
    clsFtpTree->addObserver(ftpTreeDrops_.get());
}

// The rules get plain values and no widget, and the copy is taken anew for each question, so a
// connection lost during a drag shows at the next move.
DragState FrmQelMain::dragState() const {
    DragState s;
    s.sourceKind = session_.gSourceKind;
    s.sourceNo = session_.gSourceNo;
    s.connKind = session_.gConnKind;
    s.ncConnected = session_.gNcConnected;
    s.ftpConnected = ftpConnected();
    s.connMcnNo = session_.gConnMcnNo;
    s.pathNo = session_.gPathNo;
    s.cncFamily = session_.gCncFamily;
    s.protocol = session_.gProtocol;
    s.dataFolderName = session_.gDataFolderName;
    // Set by startListDrag just before a drag from the PC list and put back to 0 after it.
    s.pcDragSelKind = mPcDragSelKind;
    return s;
}

DragData FrmQelMain::Get_DragData(const QMimeData* data) const {
    if (!data) return DragData::None;
    // Our own format is asked for first, because the same mime data also carries the text in plain
    // form and would otherwise count as any other text.
    if (data->hasFormat(kMimeDragText)) {
        // Our texts count only from the drag this window runs now.
        const QByteArray text = data->data(kMimeDragText);
        // The object itself is compared, not just its content: a second running instance sends the
        // same text, but its mime object is never the one this window started.
        if (data == mDragMime) {
            if (text == kDragPcToNc && mPcDragging) return DragData::PcToNc;
            if (text == kDragNcToPc && mNcDragging) return DragData::NcToPc;
        }
        return DragData::OtherText;
    }
    // One URL with a local path is enough. A web link has none and falls through to the text check
    // below.
    if (data->hasUrls())
        for (const QUrl& url : data->urls())
            if (!foundation::ui::localPath(url).empty()) return DragData::ShellItems;
    return data->hasText() ? DragData::OtherText : DragData::None;
}

// Each flag stands for one tree. Drag-overs pass the trees that are not under the mouse, and the
// reset after a drop passes the tree that was dropped on.
void FrmQelMain::treeHighlightsToSelection(bool source, bool ftp) {
    if (source && clsDTree) clsDTree->DropHighlight(tvwSource->currentItem());
    if (ftp && clsFtpTree) clsFtpTree->DropHighlight(tvwFtp->currentItem());
}

bool FrmQelMain::startListDrag(bool pcSide, double x, double y) {
    // References, so that one body serves both directions: for the PC side mine is mPcDragging and
    // other is mNcDragging, for the CNC side the reverse.
    bool& mine = pcSide ? mPcDragging : mNcDragging;
    bool& other = pcSide ? mNcDragging : mPcDragging;
    if (other) {
        mine = true;
        other = false;
    }
    QWidget* focus = QApplication::focusWidget();
    // A tree with the focus, or a drag already marked, stops the start; mouse moves during a
    // running drag therefore begin no second one.
    if (focus == tvwFtp || focus == tvwSource || mPcDragging || mNcDragging) return false;
    FileListView* list = pcSide ? lvwFile : lvwNcFile;
    if (list->HitTest(x, y) < 0) return false;
    // Must be set before the drag runs, because Get_DragData accepts our text only together with
    // the flag of its direction.
    mine = true;
    const DragStartPlan plan = PlanDragStart(dragState(), Check_FileSelected(list));
    if (!plan.start) return false;
    // Read back through dragState() by the drag-overs while the drag runs: either the selection's
    // real kind or a plain 1, as the plan says.
    if (pcSide) mPcDragSelKind = static_cast<int16_t>(plan.keepSelKind ? Get_ListSelectionKind(list) : 1);
    session_.gFolderTransfer = plan.folderTransfer;

    const QByteArray text = pcSide ? kDragPcToNc : kDragNcToPc;
    auto* mime = new QMimeData;
    mime->setData(kMimeDragText, text);
    mime->setText(QString::fromLatin1(text));
    // The drag runs its own event loop and the object may be gone when it returns, hence the
    // guarded pointer and the test before deleteLater. The mime data belongs to the drag once it
    // is set.
    QPointer<QDrag> drag = new QDrag(list->currentView()->viewport());
    drag->setMimeData(mime);
    mDragMime = mime;
    // A set double takes the place of the blocking exec and finds the flags and mDragMime just as
    // a real drag would.
    if (commandDoubles.listDrag)
        commandDoubles.listDrag(*mime);
    else
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    // Forgotten before the drag is deleted, so that a later mime object at the same address is not
    // taken for ours.
    mDragMime = nullptr;
    if (drag) drag->deleteLater();

    // The drop has already been delivered inside exec, and postDrop took its copies there, so
    // clearing the drag's state here does not disturb the posted command.
    mine = false;
    mPcDragSelKind = 0;
    session_.gFolderTransfer = false;
    mDragPointer = 0;
    return true;
}

// Our drag texts from a sender that is not one of the two lists are any other text.
DragData FrmQelMain::listDragData(const QDropEvent* event) const {
    const DragData data = Get_DragData(event->mimeData());
    if (data != DragData::PcToNc && data != DragData::NcToPc) return data;
    // The source is null for a drag from another program; the verdict of Get_DragData then stands.
    // Our own drags start from a list's viewport, which is why the lists are asked as ancestors.
    auto* sender = qobject_cast<const QWidget*>(event->source());
    if (sender && !lvwFile->isAncestorOf(sender) && !lvwNcFile->isAncestorOf(sender)) return DragData::OtherText;
    return data;
}

void FrmQelMain::listDragOver(FileListView* list, QDragMoveEvent* event) {
    const bool pcSide = list == lvwFile;
    QAbstractItemView* view = list->currentView();
    // The event counts from the viewport, HitTest from the view around it, header included. Under
    // a header of 24 pixels, y = 10 becomes 34, or 510 at 15 twips per pixel.
    const QPoint inView = view->viewport()->mapTo(view, event->position().toPoint());
    const double x = inView.x() * foundation::ui::twipsPerPixelX(view);
    const double y = inView.y() * foundation::ui::twipsPerPixelY(view);
    const DragData data = listDragData(event);
    // The mouse is over a list, so neither tree may still show a drop target.
    treeHighlightsToSelection(true, true);
    const int row = list->HitTest(x, y);
    // Cleared on each move and set again below only if the rules want it, so the highlight of the
    // row just left does not remain.
    list->setDropHighlight(-1);
    const DragState s = dragState();
    const DragOverResult r = pcSide ? PcListDragOver(s, data, itemOf(list, row), str(list->Tag()))
                                    : NcListDragOver(s, data, itemOf(list, row), str(list->Tag()));
    // As with the trees, no pointer in the result means that the last one still holds.
    if (r.pointer) mDragPointer = *r.pointer;
    if (r.highlightItem) list->setDropHighlight(row);
    // An entering drag is taken, so that its moves come here even where nothing may be
    // dropped.
    if (mDragPointer == kDragRefused && event->type() != QEvent::DragEnter) {
        event->ignore();
        return;
    }
    // A refused drag gets this far only on entering: it is accepted, but with no action offered.
    event->setDropAction(mDragPointer == kDragRefused ? Qt::IgnoreAction : Qt::CopyAction);
    event->accept();
}

// Only plans the drop; the work is left to postDrop. The position is worked out as in
// listDragOver, so both hit the same row for the same point.
void FrmQelMain::listDrop(FileListView* list, QDropEvent* event) {
    const bool pcSide = list == lvwFile;
    QAbstractItemView* view = list->currentView();
    const QPoint inView = view->viewport()->mapTo(view, event->position().toPoint());
    const double x = inView.x() * foundation::ui::twipsPerPixelX(view);
    const double y = inView.y() * foundation::ui::twipsPerPixelY(view);
    session_.gListMouseX = x;
    session_.gListMouseY = y;
    setDialogOffset(list, x, y);

    PostedDrop drop;
    drop.surface = pcSide ? PostedDrop::PcList : PostedDrop::NcList;
    const int row = list->HitTest(x, y);
    const DragItem item = itemOf(list, row);
    if (mDragPointer != kDragRefused) {
        const DragData data = listDragData(event);
        if (pcSide) {
            drop.plan = PlanPcListDrop(data, item, nodeOf(tvwSource->currentItem()),
                                       trees::ui::shiftFromQt(event->modifiers()));
        } else {
            int32_t shellKind = 0;
            // Fills the found files and the vanished paths, and gives the kind of the files that
            // PlanNcListDrop needs for its decision.
            if (data == DragData::ShellItems)
                shellKind = Get_DraggedFiles(event->mimeData(), drop.droppedFiles, &drop.vanished);
            drop.plan = PlanNcListDrop(dragState(), data, item, shellKind);
        }
    }
    if (drop.plan.command == DropCommand::None) {
        event->ignore();
        // The box about a drop of vanished files comes after the drag, as a command would.
        if (drop.vanished.empty())
            runPostedDrop(drop);
        else
            postDrop(drop);
        return;
    }
    // A plan may ask for this only when an item was hit, because row indexes the model here.
    // Without it the target stays empty and runPostedDrop leaves the session's target alone.
    if (drop.plan.targetIsDrop)
        drop.target =
            foundation::DropTargetNode{item.key, str(list->Tag()), str(list->model()->row(row).text)};
    // Reported as a copy, so that no sender deletes its files as after a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    postDrop(drop);
}

void FrmQelMain::setDialogOffset(FileListView* list, double x, double y) {
    QAbstractItemView* view = list->currentView();
    // Here the position counts from the view, not from its viewport as in the tree drops, so the
    // view does the mapping. A point 20 pixels into a view that begins 300 pixels right of the
    // frame's edge gives 320 pixels, or 4800 at 15 twips per pixel.
    const QPoint at(foundation::ui::pixelsX(view, x), foundation::ui::pixelsY(view, y));
    const QPoint offset = view->mapToGlobal(at) - frameGeometry().topLeft();
    session_.gDialogOffsetX = offset.x() * foundation::ui::twipsPerPixelX(this);
    session_.gDialogOffsetY = offset.y() * foundation::ui::twipsPerPixelY(this);
}

// The command runs after the drag (a modal dialog inside a drop would run under the drag's
// pointer grab), and after a command under way.
void FrmQelMain::postDrop(const PostedDrop& drop) {
    PostedDrop captured = drop;
    // The plan's own decision goes first; without one, the flag startListDrag set for the running
    // drag is taken.
    captured.folderTransfer = drop.plan.folderTransfer.value_or(session_.gFolderTransfer);
    captured.dialogX = session_.gDialogOffsetX;
    captured.dialogY = session_.gDialogOffsetY;
    captured.mouseX = session_.gListMouseX;
    captured.mouseY = session_.gListMouseY;
    // The copy is captured by value, because the caller's drop is gone by the time the command
    // runs.
    comm::ui::QtEventPump::later(this, [this, captured] { runPostedDrop(captured); });
}

// Called directly for a drop without any effect and from the queue for the others; both ways end
// in the same reset.
void FrmQelMain::runPostedDrop(const PostedDrop& drop) {
    const DropPlan& plan = drop.plan;
    // Nothing dropped was found on disk, so the only work is the box naming the paths, under the
    // download's title.
    if (plan.command == DropCommand::None && !drop.vanished.empty()) {
        foundation::DroppedSource gone;
        gone.vanished = drop.vanished;
        foundation::modNcProg_RefuseDroppedSource(ctx_, gone, text(kTextDownloadProgram));
    }
    if (plan.command != DropCommand::None) {
        // The codes are written only now and not at the drop, since a command that ran in between
        // may have set or cleared them.
        session_.gCommOpCode = plan.commOpCode;
        session_.gPcOpCode = plan.pcOpCode;
        session_.gCommSourceKind = plan.commSourceKind;
        if (drop.target) session_.gDropTargetItem = drop.target;
        session_.gFolderTransfer = drop.folderTransfer;
        // Drops from the two lists leave the session's file list as it is; only a desktop drop
        // replaces it.
        if (plan.commSourceKind == foundation::kCommFromShell) session_.gDroppedFiles = drop.droppedFiles;
        session_.gDialogOffsetX = drop.dialogX;
        session_.gDialogOffsetY = drop.dialogY;
        session_.gListMouseX = drop.mouseX;
        session_.gListMouseY = drop.mouseY;
        switch (plan.command) {
        case DropCommand::Download:
            // A set double replaces the command itself, while the session values before it and the
            // reset after it stay the same.
            if (commandDoubles.download) commandDoubles.download();
            else Comm_Download();
            break;
        case DropCommand::Upload:
            if (commandDoubles.upload) commandDoubles.upload();
            else Comm_UploadFiles();
            break;
        case DropCommand::PcPaste:
            if (commandDoubles.fileDialog) commandDoubles.fileDialog();
            else Show_FrmFile();
            break;
        default:
            break;
        }
        // Comes before the reset, so the refresh still sees the codes of this drop.
        if (plan.refreshPcSide) Refresh_PcSide(false);
    }
    // The drop's reset.
    session_.gPcOpCode = 0;
    // Runs with or without a command, so that a refused drop leaves no code or folder flag for the
    // next command.
    session_.gCommOpCode = 0;
    session_.gCommSourceKind = 0;
    session_.gFolderTransfer = false;
    // Only the surface dropped on is put right: a list loses its highlight, a tree's goes back to
    // the selected node.
    switch (drop.surface) {
    case PostedDrop::PcList: lvwFile->setDropHighlight(-1); break;
    case PostedDrop::NcList: lvwNcFile->setDropHighlight(-1); break;
    case PostedDrop::SourceTree: treeHighlightsToSelection(true, false); break;
    case PostedDrop::FtpTree: treeHighlightsToSelection(false, true); break;
    }
}

}  // namespace qel::window::ui
