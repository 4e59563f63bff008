// The controller's handling of the view: clicks with their optional delay, keys, expansion
// and collapse, the mouse, and drag and drop with the drop highlight, edge scrolling and
// expansion under a resting cursor.
#include "cdtree_internal.h"

#include "comm/commlib.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/ui/qtlayout.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

namespace qel::trees::ui {

using foundation::ui::kNodeTagRole;

namespace {

// Nodes of the owner's source lists, which the controller never lists.
bool isListNode(const std::string& key) {
    return key == "MACHINE_LIST" || key == "DBFILE_LIST" || key == "DIR_LIST" || key == "FTP_LIST";
}

// The cast prints a negative number as its 32-bit pattern: -1 gives FFFFFFFF.
std::string hexNumber(int32_t number) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(number));
    return buf;
}

// The owner's bits 1, 2 and 4 for three Qt flags.
int16_t threeBits(int flags, int first, int second, int third) {
    return static_cast<int16_t>(((flags & first) ? 1 : 0) | ((flags & second) ? 2 : 0) | ((flags & third) ? 4 : 0));
}

int16_t buttonsOf(Qt::MouseButtons buttons) {
    return threeBits(buttons.toInt(), Qt::LeftButton, Qt::RightButton, Qt::MiddleButton);
}

int32_t effectsOf(Qt::DropActions actions) {
    return threeBits(actions.toInt(), Qt::CopyAction, Qt::MoveAction, Qt::LinkAction);
}

// The action an owner's effect allows: the proposed one when it is among them.
Qt::DropAction actionOf(int32_t effect, Qt::DropAction proposed) {
    // When the owner's effect leaves out the proposed action, move wins over copy and copy over
    // link: effect 3 with a proposed link gives a move.
    if (effectsOf(proposed) & effect) return proposed;
    if (effect & 2) return Qt::MoveAction;
    if (effect & 1) return Qt::CopyAction;
    if (effect & 4) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// What the owner's drag events get of a drag: its data, the effects it allows, the mouse
// buttons and shift keys, and the point in twips. The owner may change any of them.
struct DragArgs {
    const QMimeData* data = nullptr;
    int32_t effect = 0;
    int16_t button = 0;
    int16_t shift = 0;
    float x = 0;
    float y = 0;
};

// The point is converted from viewport pixels to twips, 1440 to the inch: at 96 DPI a pixel is 15
// twips, so pixel 10 becomes 150.
DragArgs dragArgs(const QDropEvent* event, const QWidget* viewport) {
    const QPoint pos = event->position().toPoint();
    return {event->mimeData(),
            effectsOf(event->possibleActions()),
            buttonsOf(event->buttons()),
            shiftFromQt(event->modifiers()),
            static_cast<float>(pos.x() * foundation::ui::twipsPerPixelX(viewport)),
            static_cast<float>(pos.y() * foundation::ui::twipsPerPixelY(viewport))};
}

// Takes the drag with the action the owner's effect allows; one that allows none is refused
// unless takeNone.
void answerDrag(QDropEvent* event, int32_t effect, bool takeNone) {
    const Qt::DropAction action = actionOf(effect, event->proposedAction());
    if (action == Qt::IgnoreAction && !takeNone) {
        event->ignore();
        return;
    }
    // With takeNone an effect of 0 gets here as IgnoreAction: the event is accepted although the
    // action says that nothing would be dropped.
    event->setDropAction(action);
    event->accept();
}

// An owner's timer as a binding leaves it: its interval, and stopped.
void prepareTimer(QTimer* timer, std::optional<int32_t> interval, int32_t defaultMs) {
    if (!timer) return;
    // Changing the interval of a running QTimer restarts it, so the stop has to come second.
    timer->setInterval(interval.value_or(defaultMs));
    timer->stop();
}

}  // namespace

// The function keys run on from 112, so F5 is 112 + 4 = 116, the code mctlTreeView_KeyDown tests
// for. Qt's values for letters and digits already equal their upper-case characters and pass
// unchanged.
int16_t vkFromQtKey(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<int16_t>(112 + (key - Qt::Key_F1));
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<int16_t>(key);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Menu: return 93;
    default: return 0;
    }
}

int16_t shiftFromQt(Qt::KeyboardModifiers modifiers) {
    return threeBits(modifiers.toInt(), Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier);
}

// ---- Binding the view ----

void cDTree::attachView() {
    if (!tree_) return;
    // The index reports nodes back through forget, which clears the bare node pointers kept here.
    index_ = std::make_unique<Index>(tree_, [this](QTreeWidgetItem* node) { forget(node); });
    // Only the controller's own rules scroll and expand during a drag.
    tree_->setAutoScroll(false);
    tree_->setAutoExpandDelay(-1);
    tree_->setAcceptDrops(true);
    tree_->viewport()->setAcceptDrops(true);
    // Two filters are needed: keys and focus arrive at the tree itself, mouse and drag events at
    // its viewport. eventFilter tells them apart by the watched object.
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    connect(tree_, &QTreeWidget::currentItemChanged, this, &cDTree::onCurrentItemChanged);
    connect(tree_, &QTreeWidget::itemClicked, this, &cDTree::onItemClicked);
    connect(tree_, &QTreeWidget::itemExpanded, this, &cDTree::mctlTreeView_Expand);
    connect(tree_, &QTreeWidget::itemCollapsed, this, &cDTree::mctlTreeView_Collapse);
    // A view going away is only forgotten: it is no longer whole.
    connect(tree_, &QObject::destroyed, this, [this] { dropView(); });
}

// The highlight comes off while the view is still bound, because dropView only forgets the node
// and would leave it coloured. The signals are cut first, so nothing done here comes back as an
// event of the view.
void cDTree::detachView() {
    if (tree_) {
        disconnect(tree_, nullptr, this, nullptr);
        tree_->viewport()->removeEventFilter(this);
        tree_->removeEventFilter(this);
        DropHighlight(nullptr);
    }
    dropView();
}

// Also runs when the view is being destroyed, so it touches neither the view nor its nodes and
// only clears what points at them. It may run twice without harm.
void cDTree::dropView() {
    index_.reset();
    tree_ = nullptr;
    pendingClick_ = hitNode_ = preSelectedNode_ = dropHighlight_ = clickedWhileCurrent_ = nullptr;
}

// A new member that holds a bare node pointer must be added to this list and to the one in
// dropView, or it would outlive its node.
void cDTree::forget(QTreeWidgetItem* node) {
    for (QTreeWidgetItem** p : {&pendingClick_, &hitNode_, &preSelectedNode_, &dropHighlight_, &clickedWhileCurrent_})
        if (*p == node) *p = nullptr;
}

// At most one node is coloured: the old one gets its default background back before the new one is
// painted. A node that is not alive counts as none. The highlight is a background colour apart
// from the selection, so the two can sit on different nodes.
void cDTree::DropHighlight(QTreeWidgetItem* node) {
    if (dropHighlight_ == node) return;
    if (dropHighlight_ && alive(dropHighlight_)) dropHighlight_->setData(0, Qt::BackgroundRole, QVariant());
    dropHighlight_ = alive(node) ? node : nullptr;
    if (dropHighlight_ && tree_) {
        QColor c = tree_->palette().color(QPalette::Highlight);
        c.setAlpha(96);
        dropHighlight_->setData(0, Qt::BackgroundRole, QBrush(c));
    }
}

// Reads the four little-endian bytes that mouseMove writes. When the format is absent or the size
// differs, kind keeps the caller's value.
bool cDTree::DragKindOf(const QMimeData* data, int32_t& kind) {
    if (!data || !data->hasFormat(kMimeDragKind)) return false;
    const QByteArray bytes = data->data(kMimeDragKind);
    if (bytes.size() != 4) return false;
    kind = qFromLittleEndian<int32_t>(bytes.constData());
    return true;
}

// ---- Clicks ----

void cDTree::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (!index_ || index_->resetting()) return;
    // The icons follow the current node even during the controller's own selections; quiet_ holds
    // back just the click.
    if (alive(previous)) showIcon(previous, false);
    if (alive(current)) showIcon(current, true);
    if (quiet_ > 0 || !alive(current)) return;
    NodeClick(current);
}

void cDTree::onItemClicked(QTreeWidgetItem* item) {
    // A click on the node that was current already changes nothing, so it is reported here.
    const bool report = item && item == clickedWhileCurrent_;
    // Cleared before reporting, so that one press yields at most one report from here. A press
    // that moved the selection was already reported by onCurrentItemChanged.
    clickedWhileCurrent_ = nullptr;
    if (report) NodeClick(item);
}

// Each reported selection comes through here. The path is set before Change, so an observer that
// asks for Path() already gets the new folder; NodeClick follows at once or when the timer fires.
void cDTree::NodeClick(QTreeWidgetItem* node) {
    try {
        selectQuietly(node);
        DropHighlight(tree_ ? tree_->currentItem() : nullptr);
        path_ = NormalizePath(keyOf(node));
        raise([&](cDTreeEvents& o) { o.Change(path_); });
        // A newer selection cancels the wait for the previous one. With a 100 ms timer, holding an
        // arrow key down reports the node where it comes to rest and not each one passed.
        if (nodeClickTimer_) nodeClickTimer_->stop();
        // An observer of Change may have removed the node, so it is tested again before it is
        // stored or handed out.
        if (!alive(node)) return;
        // Without a timer there is nothing to wait for: the click is reported at once.
        if (deferClick_ && nodeClickTimer_) {
            pendingClick_ = node;
            nodeClickTimer_->start();
        } else {
            QTreeWidgetItem* clicked = node;
            raise([&](cDTreeEvents& o) { o.NodeClick(clicked); });
        }
        // Reset only after the events, so that an observer can still read MouseDownButton() while
        // handling a click reported at once.
        mouseDownButton_ = 0;
    } catch (const std::exception& e) {
        const foundation::RtError err = comm::asRtError(e);
        showBox(err.description + ": &H" + hexNumber(err.number), foundation::kPromptOk | foundation::kPromptCritical);
        if (alive(node)) node->setExpanded(false);
        if (tree_) {
            tree_->setEnabled(false);
            tree_->setEnabled(true);
        }
    }
}

// The owner gets the node that is current now, not the stored one, provided both show the same
// text. After CancelNodeClick, or without a selection, nothing is reported.
void cDTree::NodeClickTimer() {
    QTreeWidgetItem* selected = tree_ ? tree_->currentItem() : nullptr;
    if (!pendingClick_ || !selected) return;
    if (selected->text(0) != pendingClick_->text(0)) return;
    raise([&](cDTreeEvents& o) { o.NodeClick(selected); });
}

// Binding a timer switches the delay on until the next mouse press. A null timer leaves clicks
// immediate, because NodeClick tests for the timer as well.
void cDTree::SetNodeClickTimer(QTimer* Timer, std::optional<int32_t> vInterval) {
    nodeClickTimer_ = Timer;
    prepareTimer(Timer, vInterval, 100);
    deferClick_ = true;
}

void cDTree::SetDragScrollTimer(QTimer* Timer, std::optional<int32_t> vInterval) {
    scrollTimer_ = Timer;
    scrollSwitch_ = Timer ? std::make_unique<TimerSwitch>(Timer) : nullptr;
    // drag_ is given a bare pointer to the switch, so it must be bound anew whenever scrollSwitch_
    // is replaced; a null timer passes null.
    drag_.bindScroll(scrollSwitch_.get());
    prepareTimer(Timer, vInterval, 100);
}

void cDTree::SetDragExpandTimer(QTimer* Timer, std::optional<int32_t> vInterval) {
    expandTimer_ = Timer;
    expandSwitch_ = Timer ? std::make_unique<TimerSwitch>(Timer) : nullptr;
    drag_.bindExpand(expandSwitch_.get());
    prepareTimer(Timer, vInterval, 500);
}

// ---- Keys, expansion, collapse ----

void cDTree::mctlTreeView_KeyDown(int16_t& KeyCode, int16_t& Shift) {
    bool refresh = false;
    raise([&](cDTreeEvents& o) { o.KeyDownBeforeRefresh(KeyCode, Shift, refresh); });
    if (KeyCode == 116 && Shift == 0 && refresh) Refresh();
    // Set before the view moves its selection for this key, so that the NodeClick that follows
    // waits for the timer.
    deferClick_ = true;
    raise([&](cDTreeEvents& o) { o.KeyDownAfterRefresh(KeyCode, Shift); });
}

void cDTree::mctlTreeView_Expand(QTreeWidgetItem* node) {
    if (!alive(node)) return;
    try {
        // The key is copied now because the listing may remove the node; closeUnread then finds
        // its way by key alone.
        const std::string key = keyOf(node);
        if (isListNode(key) || mode_ == kDtreeNormal) return;
        if ((mode_ == kDtreeDrive || mode_ == kDtreeFtp) &&
            node->data(0, kNodeTagRole).toString().toStdString() == tagNodeFixed_)
            return;
        // Opening a branch is one command, whatever lists its folder and tests its subfolders.
        if (!asCommand([&] { expand(node, key); })) {
            closeUnread(key);
            return;
        }
        std::string expanded = key;
        raise([&](cDTreeEvents& o) { o.Expand(expanded); });
    } catch (const std::exception& e) {
        const foundation::RtError err = comm::asRtError(e);
        showBox("mctlTreeView_Expand " + err.description + ": &H" + hexNumber(err.number),
                foundation::kPromptOk | foundation::kPromptCritical);
        if (alive(node)) node->setExpanded(false);
        if (tree_) selectQuietly(tree_->currentItem());
    }
}

// Lists the folder only while its placeholder is there, so a branch that has been read opens
// without asking the source again. With checkSubDirAtExpand_ off, ListSubFolders runs first on
// every opening.
void cDTree::expand(QTreeWidgetItem* node, const std::string& key) {
    if (!alive(node)) return;
    ListingScope scope(*this);
    if (!checkSubDirAtExpand_) {
        std::string listed = key;
        ListSubFolders(listed);
    }
    if (hasPlaceholder(node, false)) {
        // The placeholder goes before the real names are added, so that the two never stand side
        // by side. Sorting comes last and only if the node outlived the listing.
        removeNode(node->child(0));
        std::string listed = key;
        AddDirectoryNodes(listed, true);
        if (alive(node)) sortChildren(node);
    }
}

void cDTree::closeUnread(const std::string& key) {
    QTreeWidgetItem* node = findNode(key);
    if (!node || !tree_) return;
    // Quietly: a fold reported as such would list the selected node, asking the CNC again.
    const QuietScope quiet(quiet_);
    // Blocking the view's signals keeps the fold below from reaching mctlTreeView_Collapse, which
    // could prune the node and raise NodeClick.
    const QSignalBlocker block(tree_);
    while (node->childCount() > 0) removeNode(node->child(node->childCount() - 1));
    // The new placeholder keeps the branch expandable, and the next opening finds it and lists the
    // folder again.
    AddDummyNode(key);
    node->setExpanded(false);
}

void cDTree::mctlTreeView_Collapse(QTreeWidgetItem* node) {
    if (!alive(node) || !tree_) return;
    if (isListNode(keyOf(node))) return;
    switch (mode_) {
    case kDtreeDrive:
    case kDtreeFtp:
    case kDtreeSx:
    case kDtreeSx2:
        // In these four modes, folding a branch other than the selected one leaves its nodes in
        // place, ready to be opened again without a listing.
        if (node != tree_->currentItem()) return;
        // A fixed node keeps its children when folded; the owner just hears of it as a click.
        if (node->data(0, kNodeTagRole).toString().toStdString() == tagNodeFixed_) {
            QTreeWidgetItem* clicked = node;
            raise([&](cDTreeEvents& o) { o.NodeClick(clicked); });
            return;
        }
        prune(node);
        return;
    case kDtreeNormal:
        return;
    default:
        // The remaining modes prune whichever node was folded, selected or not; the selection may
        // then lie inside it, which prune takes care of.
        prune(node);
        return;
    }
}

// Empties a folded folder and gives it back its placeholder, so that the next opening lists it
// afresh. With A/B/C selected, folding A removes B and C, selects A and makes A the path.
void cDTree::prune(QTreeWidgetItem* node) {
    // A selection inside the folder moves to the folder, whose contents go.
    bool selectionInside = false;
    // Walks from the selected node up to the root. A selection on the folder itself does not
    // count, as it survives the removal.
    for (QTreeWidgetItem* p = tree_->currentItem(); p; p = p->parent())
        if (p == node && p != tree_->currentItem()) selectionInside = true;
    while (node->childCount() > 0) removeNode(node->child(node->childCount() - 1));
    if (selectionInside) selectQuietly(node);
    const std::string key = keyOf(node);
    AddDummyNode(key);
    path_ = NormalizePath(key);
    QTreeWidgetItem* selected = tree_ ? tree_->currentItem() : nullptr;
    raise([&](cDTreeEvents& o) { o.NodeClick(selected); });
}

// ---- Mouse ----

bool cDTree::eventFilter(QObject* watched, QEvent* event) {
    // Returning false lets the view handle the event as well, which keys and clicks need to move
    // the selection. The drag events return true, so the view's own drag handling never sees them.
    if (!tree_) return false;
    if (watched == tree_) {
        if (event->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(event);
            int16_t code = vkFromQtKey(ke->key());
            int16_t shift = shiftFromQt(ke->modifiers());
            mctlTreeView_KeyDown(code, shift);
        } else if (event->type() == QEvent::FocusIn) {
            DropHighlight(tree_->currentItem());
        }
        return false;
    }
    if (watched != tree_->viewport()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        mouseDown(buttonsOf(me->button()), me->position().toPoint());
        return false;
    }
    case QEvent::MouseButtonRelease:
        mouseUp();
        return false;
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        mouseMove(buttonsOf(me->buttons()), me->position().toPoint());
        // Once a drag has started, further moves are kept from the view, which would otherwise go
        // on selecting along the way.
        return dragStarted_;
    }
    case QEvent::MouseButtonDblClick: {
        QTreeWidgetItem* selected = tree_->currentItem();
        raise([&](cDTreeEvents& o) { o.DblClick(selected); });
        return false;
    }
    case QEvent::DragEnter:
        // QDragEnterEvent derives from QDragMoveEvent, so entering and moving share one routine
        // and differ in the state passed.
        dragOver(static_cast<QDragMoveEvent*>(event), 0);
        return true;
    case QEvent::DragMove:
        dragOver(static_cast<QDragMoveEvent*>(event), 2);
        return true;
    case QEvent::DragLeave:
        dragLeave();
        return true;
    case QEvent::Drop:
        drop(static_cast<QDropEvent*>(event));
        return true;
    default:
        return false;
    }
}

void cDTree::mouseDown(int16_t button, const QPoint& pos) {
    // The filter sees the press before the view does, so this is still the selection from before
    // the click.
    preSelectedNode_ = tree_->currentItem();
    hitNode_ = tree_->itemAt(pos);
    clickedWhileCurrent_ = hitNode_ && hitNode_ == preSelectedNode_ ? hitNode_ : nullptr;
    DropHighlight(hitNode_);
    // Mouse clicks are reported without the delay; the next key press turns it on again.
    deferClick_ = false;
    mouseDownButton_ = button;
    pressPos_ = pos;
    dragStarted_ = false;
    // With a drag timer bound, the selection moves here, on the press, and not later in the view's
    // own handling. The change runs through onCurrentItemChanged to NodeClick, which highlights
    // the node; that highlight is then taken off.
    if (drag_.anyBound() && dropHighlight_) {
        tree_->setCurrentItem(tree_->itemAt(pos));
        DropHighlight(nullptr);
    }
}

void cDTree::mouseUp() {
    drag_.stop();
    dragStarted_ = false;
}

void cDTree::mouseMove(int16_t buttons, const QPoint& pos) {
    // buttons must be exactly 1, the left button alone: left and right together make 3 and start
    // no drag.
    if (buttons != 1 || dragStarted_ || !dragSource_ || !tree_->itemAt(pos)) return;
    // With Qt's default distance of 10 pixels, a move from (10, 10) to (14, 15) measures 4 + 5 = 9
    // and is still a click.
    if ((pos - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
    // Set before startDrag, so that a move arriving while the drag runs cannot start a second one.
    dragStarted_ = true;
    if (mode_ == kDtreeDrive)
        dragKind_ = 1;
    else if (mode_ == kDtreeFtp)
        dragKind_ = 2;
    auto* data = new QMimeData;
    // The kind travels as four little-endian bytes, the size DragKindOf insists on: kind 2 is 02
    // 00 00 00.
    QByteArray bytes(4, '\0');
    qToLittleEndian<int32_t>(dragKind_, bytes.data());
    data->setData(kMimeDragKind, bytes);
    dragSource_->startDrag(data);
}

// ---- Drag and drop ----

double cDTree::twipsX(int px) const { return px * foundation::ui::twipsPerPixelX(tree_->viewport()); }
double cDTree::twipsY(int px) const { return px * foundation::ui::twipsPerPixelY(tree_->viewport()); }

// drag_ keeps the last cursor position in twips, so the timers need this way back to pixels.
QTreeWidgetItem* cDTree::nodeAtTwips(double x, double y) const {
    QWidget* vp = tree_->viewport();
    return tree_->itemAt(foundation::ui::pixelsX(vp, x), foundation::ui::pixelsY(vp, y));
}

void cDTree::dragOver(QDragMoveEvent* event, int16_t state) {
    const QPoint pos = event->position().toPoint();
    // The point (0, 0) puts the highlight back on the current node; the owner hears nothing and
    // drag_ keeps its last position.
    if (pos.isNull()) {
        DropHighlight(tree_->currentItem());
        return;
    }
    QTreeWidgetItem* node = tree_->itemAt(pos);
    if (hitFlag_) {
        DropHighlight(node);
    } else {
        // The row's node may lie left of the cursor: look along the row.
        const int step = std::max(1, foundation::ui::pixelsX(tree_->viewport(), 100));
        // The step of 100 twips is 6 to 7 pixels at 96 DPI, and at least 1 so that the loop always
        // advances. A row without any node leaves the highlight where it was.
        for (int x = 0; !node && x <= tree_->viewport()->width(); x += step) node = tree_->itemAt(x, pos.y());
        if (node) DropHighlight(node);
    }
    DragArgs a = dragArgs(event, tree_->viewport());
    // The owner may change its copy of the state; the answer below still goes by the real one.
    int16_t st = state;
    raise([&](cDTreeEvents& o) { o.OLEDragOver(a.data, a.effect, a.button, a.shift, a.x, a.y, st); });
    // An entering drag is taken, so that its moves come here even while nothing may be dropped.
    answerDrag(event, a.effect, state == 0);
    // The owner's handler may have unbound the view.
    if (!tree_) return;
    drag_.over(twipsX(pos.x()), twipsY(pos.y()), twipsY(tree_->viewport()->height()), dropHighlight_ != nullptr);
}

void cDTree::dragLeave() {
    // A leave event carries neither data nor a position, so the owner gets null data and the last
    // point drag_ saw.
    DragArgs a;
    a.x = static_cast<float>(drag_.lastX());
    a.y = static_cast<float>(drag_.lastY());
    int16_t state = 1;
    if (hitFlag_) DropHighlight(nullptr);
    raise([&](cDTreeEvents& o) { o.OLEDragOver(a.data, a.effect, a.button, a.shift, a.x, a.y, state); });
    // Nothing goes on scrolling or expanding for a drag that left the view.
    drag_.left();
}

void cDTree::drop(QDropEvent* event) {
    // With a scroll timer bound, the highlight is gone before the owner hears of the drop, so its
    // handler must find the target from x and y. Otherwise DropHighlight() still names the node.
    if (drag_.scrollBound()) {
        DropHighlight(nullptr);
        drag_.stop();
        drag_.resetRest();
    }
    DragArgs a = dragArgs(event, tree_->viewport());
    raise([&](cDTreeEvents& o) { o.OLEDragDrop(a.data, a.effect, a.button, a.shift, a.x, a.y); });
    answerDrag(event, a.effect, false);
}

void cDTree::ScrollTimer() {
    if (!tree_) return;
    // The cursor rests while the rows move beneath it, so each tick looks up the node at the last
    // position again before scrolling one step.
    DropHighlight(nodeAtTwips(drag_.lastX(), drag_.lastY()));
    if (drag_.direction() < 0)
        tree_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (drag_.direction() > 0)
        tree_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void cDTree::ExpandTimer() {
    if (!tree_) return;
    QTreeWidgetItem* node = nodeAtTwips(drag_.lastX(), drag_.lastY());
    // This toggles: an open branch under the resting cursor is closed. A folder not yet listed has
    // its placeholder as a child, so it passes the test, and opening it lists it through
    // mctlTreeView_Expand.
    if (node && node->childCount() > 0) node->setExpanded(!node->isExpanded());
}

}  // namespace qel::trees::ui
