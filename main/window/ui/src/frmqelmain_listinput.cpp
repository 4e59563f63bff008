// The mouse and keys of the two file lists: presses, releases and moves, the pop-up menus,
// the key commands under their guards, and the binding of both lists' views.
#include "window/ui/frmqelmain.h"

#include "foundation/ui/uitext.h"

#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/qtlayout.h"
#include "window/menutable.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeView>
#include <QTreeWidget>

#include <utility>

namespace qel::window::ui {

using foundation::ui::str;

namespace {

// Packs the buttons into bits: left 1, right 2, middle 4. Left and right held together give 3,
// which fails the tests for exactly 1 or 2, so a move with both held starts no drag.
int16_t buttonOf(Qt::MouseButtons buttons) {
    return static_cast<int16_t>(((buttons & Qt::LeftButton) ? 1 : 0) | ((buttons & Qt::RightButton) ? 2 : 0) |
                                ((buttons & Qt::MiddleButton) ? 4 : 0));
}

// Passes each event to the given function. Its answer is the filter's: true ends the event here,
// false lets the watched widget handle it as usual.
class ListInputFilter : public QObject {
public:
    explicit ListInputFilter(std::function<bool(QObject*, QEvent*)> handler) : handler_(std::move(handler)) {}
    bool eventFilter(QObject* watched, QEvent* event) override { return handler_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> handler_;
};

}  // namespace

void FrmQelMain::bindListInput(FileListView* list) {
    // Both lists share one filter, made on the first call. Its handler looks up the list by
    // ancestry when an event arrives, so both list pointers must be valid before events reach
    // either of them.
    if (!listInput_)
        listInput_ = std::make_unique<ListInputFilter>([this](QObject* watched, QEvent* event) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (!w) return false;
            if (lvwFile->isAncestorOf(w)) return listEvent(lvwFile, watched, event);
            if (lvwNcFile->isAncestorOf(w)) return listEvent(lvwNcFile, watched, event);
            return false;
        });
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(list->iconView()), static_cast<QAbstractItemView*>(list->detailView())}) {
        // Our own drag start and drop handling replace the views' built-in ones.
        view->setDragEnabled(false);
        view->setDragDropMode(QAbstractItemView::NoDragDrop);
        view->viewport()->setAcceptDrops(true);
        // Right-button releases reach our handler; no context-menu event is made of them.
        view->setContextMenuPolicy(Qt::PreventContextMenu);
        view->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
        // Both objects are watched because Qt sends keys and focus to the view itself, but mouse
        // and drag events to its viewport.
        view->installEventFilter(listInput_.get());
        view->viewport()->installEventFilter(listInput_.get());
    }
    // The list's own flag: the views' drop surfaces follow it when their mode changes.
    list->setAcceptDrops(true);
    list->detailView()->header()->setSectionsClickable(true);
    const bool pcSide = list == lvwFile;
    connect(list->detailView()->header(), &QHeaderView::sectionClicked, this, [this, pcSide](int section) {
        // Qt counts sections from 0 and the column handlers from 1. Section 2 is passed as 3, and
        // the handler takes the one off again.
        const auto index = static_cast<int16_t>(section + 1);
        if (pcSide) lvwFile_ColumnClick(index);
        else lvwNcFile_ColumnClick(index);
    });
    if (!pcSide) {
        list->model()->setLabelEditable(true);
        // A click's rename is the list's own (clickOneRow): the views' would start whatever
        // input came after the click.
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list->iconView()),
                                        static_cast<QAbstractItemView*>(list->detailView())})
            view->setEditTriggers(QAbstractItemView::EditKeyPressed);
        list->canEditLabel = [this] { return lvwNcFile_CanEditLabel(); };
        list->afterLabelEdit = [this](int, const QString& text) {
            return lvwNcFile_AfterLabelEdit(str(text));
        };
    }
}

// Returns true to keep an event from the view and false to let the view act on it too. The filter
// runs before the view, so the handlers called here see the selection as it was before the event.
bool FrmQelMain::listEvent(FileListView* list, QObject* watched, QEvent* event) {
    const bool pcSide = list == lvwFile;
    auto* widget = static_cast<QWidget*>(watched);
    auto* view = qobject_cast<QAbstractItemView*>(widget);
    // For a viewport the owning view is its parent widget. A watched widget with neither role is
    // left alone.
    QAbstractItemView* owner = view ? view : qobject_cast<QAbstractItemView*>(widget->parentWidget());
    if (!owner) return false;

    // Events of the view itself: focus and keys.
    if (view) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (pcSide) lvwFile_GotFocus();
            else lvwNcFile_GotFocus();
            return false;
        case QEvent::ShortcutOverride: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!IsListKey(trees::ui::vkFromQtKey(key->key()), trees::ui::shiftFromQt(key->modifiers())))
                return false;
            // Delivered to the list as a key, never taken by a shortcut.
            event->accept();
            return true;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const int16_t code = trees::ui::vkFromQtKey(key->key());
            const int16_t shift = trees::ui::shiftFromQt(key->modifiers());
            // A key the handler claims does not reach the view, so the view's own key handling
            // cannot act on it a second time.
            return pcSide ? lvwFile_KeyDown(code, shift) : lvwNcFile_KeyDown(code, shift);
        }
        default:
            return false;
        }
    }

    // Events of the viewport: mouse and drag and drop.
    auto twips = [&](const QPointF& pos, double& x, double& y) {
        // Positions are taken from the viewport to the view before conversion, because HitTest and
        // listToGlobal count from the view's corner. In the detail view the header lies between
        // the two.
        const QPoint inView = widget->mapTo(owner, pos.toPoint());
        x = inView.x() * foundation::ui::twipsPerPixelX(owner);
        y = inView.y() * foundation::ui::twipsPerPixelY(owner);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        double x = 0, y = 0;
        twips(e->position(), x, y);
        const int16_t shift = trees::ui::shiftFromQt(e->modifiers());
        if (pcSide) lvwFile_MouseDown(buttonOf(e->button()), shift, x, y);
        else lvwNcFile_MouseDown(buttonOf(e->button()), shift, x, y);
        const int row = list->HitTest(x, y);
        // Records whether the row was selected before the view handles this press. Read any later,
        // it would be true for nearly every plain click, and a first click would already ask for a
        // rename.
        if (e->button() == Qt::LeftButton) listPress_ = {row, false, false, list->isSelected(row)};
        // A press on empty space changes no selection: the release decides.
        return row < 0;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        double x = 0, y = 0;
        twips(e->position(), x, y);
        const int16_t shift = trees::ui::shiftFromQt(e->modifiers());
        // The release of a drag belongs to the drag: the dragged rows stay selected.
        if (e->button() == Qt::LeftButton && std::exchange(listPress_.dragged, false)) return true;
        // Runs before the release and click handlers, so they find the selection already reduced
        // to the clicked row. Other buttons do not come here and leave listPress_ as it is.
        if (e->button() == Qt::LeftButton) clickOneRow(list, owner, e);
        if (pcSide) {
            lvwFile_MouseUp(buttonOf(e->button()), shift, x, y);
            if (e->button() == Qt::LeftButton) lvwFile_Click();
        } else {
            lvwNcFile_MouseUp(buttonOf(e->button()), shift, x, y);
            if (e->button() == Qt::LeftButton) lvwNcFile_Click();
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        double x = 0, y = 0;
        twips(e->position(), x, y);
        const int16_t shift = trees::ui::shiftFromQt(e->modifiers());
        // The first move with the left button held starts a drag (there is no distance): the
        // press is no click any more.
        if (e->buttons() & Qt::LeftButton) listPress_.moved = true;
        // Uses buttons(), the set being held, because button() is empty for a move event.
        const bool dragged = pcSide ? lvwFile_MouseMove(buttonOf(e->buttons()), shift, x, y)
                                    : lvwNcFile_MouseMove(buttonOf(e->buttons()), shift, x, y);
        // The flag outlives this event: the next left release finds it, clears it and stops there,
        // so a finished drag causes neither a click nor a deselection.
        if (dragged) listPress_.dragged = true;
        return dragged;
    }
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        // Stores the position straight into the session, since the double-click handlers take no
        // arguments and find their row by a hit test on these two values.
        twips(e->position(), session_.gListMouseX, session_.gListMouseY);
        if (pcSide) lvwFile_DblClick();
        else lvwNcFile_DblClick();
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // The cast holds for both events, because Qt derives its drag-enter event from the
        // drag-move event.
        listDragOver(list, static_cast<QDragMoveEvent*>(event));
        return true;
    case QEvent::DragLeave:
        list->setDropHighlight(-1);
        return true;
    case QEvent::Drop:
        listDrop(list, static_cast<QDropEvent*>(event));
        return true;
    default:
        return false;
    }
}

// ---- Mouse ----

// A plain click that ends on the row it pressed, without a drag, leaves that row alone selected,
// also when it was one of several (the view keeps them all then, ready for a drag of the group).
// Such a click only chooses. A click on the row that was already alone selected asks for its
// rename, which the list starts only when no other input follows in the double-click time.
void FrmQelMain::clickOneRow(FileListView* list, QAbstractItemView* view, const QMouseEvent* release) {
    // Takes the press and resets it in one step, so that one press can serve at most one click.
    const ListPress press = std::exchange(listPress_, {});
    if (press.moved || press.row < 0 ||
        (release->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
        return;
    const QModelIndex at = view->indexAt(release->position().toPoint());
    if (!at.isValid() || at.row() != press.row || !list->isSelected(press.row)) return;
    int selected = 0;
    // Counting stops at two, as it matters only whether the row is alone. With rows 2, 5 and 7
    // selected and a click on 5, the count reaches 2 at row 5 and the code below leaves 5 as the
    // sole selection.
    for (int i = 0; i < list->itemCount() && selected < 2; ++i) selected += list->isSelected(i) ? 1 : 0;
    if (selected < 2) {
        // A row that this same click selected is only chosen; it must have been selected before
        // the press for a rename to be requested.
        if (press.wasSelected) list->requestLabelEdit(press.row);
        return;
    }
    const QModelIndex first = list->model()->index(press.row, 0);
    list->selectionModel()->setCurrentIndex(
        first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// A new press ends the drag state of both lists, whichever was pressed. The session keeps a single
// mouse position in twips, shared by the two lists.
void FrmQelMain::lvwFile_MouseDown(int16_t, int16_t, double x, double y) {
    mPcDragging = false;
    mNcDragging = false;
    session_.gListMouseX = x;
    session_.gListMouseY = y;
}

void FrmQelMain::lvwNcFile_MouseDown(int16_t button, int16_t shift, double x, double y) {
    lvwFile_MouseDown(button, shift, x, y);
}

void FrmQelMain::lvwFile_MouseUp(int16_t button, int16_t, double x, double y) {
    session_.gListMouseX = x;
    session_.gListMouseY = y;
    setDialogOffset(lvwFile, x, y);
    // The hit test comes before the deselection and serves both decisions, so the menu rule still
    // knows whether the release was on a row.
    const bool hit = lvwFile->HitTest(x, y) >= 0;
    if (DeselectOnRelease(hit, button == 2, mListJustFocused)) Deselect_AllItems(lvwFile);
    // Cleared only after DeselectOnRelease has used it, so the focus flag affects just the release
    // that follows the focus change.
    mListJustFocused = false;
    const QTreeWidgetItem* node = tvwSource->currentItem();
    // The PC menu also depends on the tree: the rule is told whether a folder below the top is
    // current, and which kind of source is shown.
    if (PcPopupOnRelease(button == 2, node && node->parent(), hit, session_.gSourceKind))
        Popup_PcFileContext(listToGlobal(lvwFile, x, y));
}

void FrmQelMain::lvwNcFile_MouseUp(int16_t button, int16_t, double x, double y) {
    session_.gListMouseX = x;
    session_.gListMouseY = y;
    setDialogOffset(lvwNcFile, x, y);
    const bool hit = lvwNcFile->HitTest(x, y) >= 0;
    if (DeselectOnRelease(hit, button == 2, mListJustFocused))
        Deselect_AllItems(lvwNcFile);
    else
        mListJustFocused = false;
    // No tree node is consulted on this side; the connection, the data mode and the CNC family
    // decide along with the hit.
    if (NcPopupOnRelease(button == 2, hit, session_.gConnKind, session_.gNcDataMode, session_.gCncFamily))
        Popup_NcFileContext(listToGlobal(lvwNcFile, x, y));
}

bool FrmQelMain::lvwFile_MouseMove(int16_t button, int16_t, double x, double y) {
    return button == 1 && startListDrag(true, x, y);
}

bool FrmQelMain::lvwNcFile_MouseMove(int16_t button, int16_t, double x, double y) {
    return button == 1 && startListDrag(false, x, y);
}

void FrmQelMain::Deselect_AllItems(FileListView* list) {
    for (int i = 0; i < list->itemCount(); ++i) list->setSelected(i, false);
}

QPoint FrmQelMain::listToGlobal(FileListView* list, double x, double y) const {
    QAbstractItemView* view = list->currentView();
    // The inverse of the conversion done for mouse events: twips back to pixels, counted from the
    // view and not from its viewport. Mapping from the viewport would shift the menu by the header
    // and frame.
    return view->mapToGlobal(QPoint(foundation::ui::pixelsX(view, x), foundation::ui::pixelsY(view, y)));
}

void FrmQelMain::Popup_PcFileContext(const QPoint& globalPos) {
    // popup() returns at once and the chosen command arrives later through its action, so nothing
    // after this call may assume that a choice was made.
    if (QMenu* menu = menuOf(kPcContextMenu)) menu->popup(globalPos);
}

void FrmQelMain::Popup_NcFileContext(const QPoint& globalPos) {
    if (QMenu* menu = menuOf(kNcContextMenu)) menu->popup(globalPos);
}

// ---- Keys ----

namespace {

// Gives the lowest selected row, not the one selected first or the focused one, and -1 when
// nothing is selected.
int firstSelected(const FileListView* list) {
    for (int i = 0; i < list->itemCount(); ++i)
        if (list->isSelected(i)) return i;
    return -1;
}

}  // namespace

// Opens the menu at the centre of the first selected row. With no selection it opens at the list's
// top left corner if cornerWithoutSelection allows it, and otherwise not at all.
void FrmQelMain::popupAtFirstSelected(FileListView* list, bool pcSide, bool cornerWithoutSelection) {
    const int row = firstSelected(list);
    QPoint at;
    if (row >= 0) {
        QAbstractItemView* view = list->currentView();
        at = view->viewport()->mapToGlobal(view->visualRect(list->model()->index(row, 0)).center());
    } else if (cornerWithoutSelection) {
        at = list->mapToGlobal(QPoint(0, 0));
    } else {
        return;
    }
    if (pcSide) Popup_PcFileContext(at);
    else Popup_NcFileContext(at);
}

// A pcContext hook, when set, receives the command in place of the menu handler. Calling the
// handler directly from key or double-click code would bypass that hook.
void FrmQelMain::runPcContext(int16_t index) {
    if (commandDoubles.pcContext) commandDoubles.pcContext(index);
    else mnuPcFileContextSub_Click(index);
}

void FrmQelMain::runNcContext(int16_t index) {
    if (commandDoubles.ncContext) commandDoubles.ncContext(index);
    else mnuNcFileContextSub_Click(index);
}

namespace {

// F5: the refresh, its memory-card check first.
void refreshByKey(FrmQelMain& w) {
    // Without a hook the work is left to ScreenRefresh, with no check made here. A hook runs only
    // after Check_NcMemCard has agreed.
    if (!w.commandDoubles.screenRefresh) return w.ScreenRefresh();
    if (w.Check_NcMemCard()) w.commandDoubles.screenRefresh();
}

}  // namespace

bool FrmQelMain::lvwFile_KeyDown(int16_t keyCode, int16_t shift) {
    // Dialogs started from the keyboard open at their own place.
    session_.gDialogOffsetX = 0;
    session_.gDialogOffsetY = 0;
    // From here on the answer is true even when the key leads to no action, for example a command
    // that needs a selection and finds none. The view then does not react to the key either.
    if (!IsListKey(keyCode, shift)) return false;
    const QTreeWidgetItem* node = tvwSource->currentItem();
    const ListKey k = PcListKey(keyCode, shift, node && node->parent());
    switch (k.action) {
    case ListKeyAction::DeselectAll: Deselect_AllItems(lvwFile); break;
    case ListKeyAction::ClearClipboard:
        // Names and flags belong together and are emptied as a pair; clearing one alone would
        // leave them out of step.
        clipboard.pcNames.clear();
        clipboard.pcFlags.clear();
        break;
    case ListKeyAction::Refresh: refreshByKey(*this); break;
    case ListKeyAction::Popup: popupAtFirstSelected(lvwFile, true, true); break;
    case ListKeyAction::Command:
        if (!k.needsSelection || firstSelected(lvwFile) >= 0) runPcContext(k.command);
        break;
    case ListKeyAction::None: break;
    }
    return true;
}

bool FrmQelMain::lvwNcFile_KeyDown(int16_t keyCode, int16_t shift) {
    session_.gDialogOffsetX = 0;
    session_.gDialogOffsetY = 0;
    if (!IsListKey(keyCode, shift)) return false;
    NcKeyState s;
    s.connKind = session_.gConnKind;
    s.cncFamily = session_.gCncFamily;
    s.protocol = session_.gProtocol;
    s.ncDataMode = session_.gNcDataMode;
    const int focused = lvwNcFile->focusedRow();
    // The focused row is the target only if it is a folder and also selected, since focus can rest
    // on an unselected row. In other cases the target is the folder held in the list's Tag.
    if (focused >= 0 && lvwNcFile->tag(focused) == "DIR" && lvwNcFile->isSelected(focused)) {
        s.targetKey = str(lvwNcFile->model()->row(focused).key);
        s.targetIsSelectedFolder = true;
    } else {
        s.targetKey = str(lvwNcFile->Tag());
    }
    const ListKey k = NcListKey(keyCode, shift, s);
    const bool selected = firstSelected(lvwNcFile) >= 0;
    switch (k.action) {
    case ListKeyAction::DeselectAll: Deselect_AllItems(lvwNcFile); break;
    case ListKeyAction::ClearClipboard:
        clipboard.ncNames.clear();
        clipboard.ncFlags.clear();
        break;
    case ListKeyAction::Refresh: refreshByKey(*this); break;
    case ListKeyAction::Popup:
        // Unlike the PC list, which always falls back to its corner, this one opens a menu without
        // a selection only when the protocol and CNC family permit it.
        popupAtFirstSelected(lvwNcFile, false, NcPopupWithoutSelection(s.protocol, s.cncFamily));
        break;
    case ListKeyAction::Command:
        // Tested before the data check, so a command that lacks its selection neither runs that
        // check nor shows a message.
        if (k.needsSelection && !selected) break;
        if (k.dataCheck) {
            const int16_t answer = commandDoubles.deletableCheck
                                       ? commandDoubles.deletableCheck(session_.gDeletableDataKind)
                                       : Check_DeletableCncData(session_.gDeletableDataKind);
            // Only the Delete outcome runs the command. TooMany and NotDeletable each show their
            // own message, and Nothing ends quietly; in all four cases the break below keeps the
            // unconditional call from running as well.
            switch (DataDeleteOutcomeOf(answer)) {
            case DataDeleteOutcome::Delete: runNcContext(k.command); break;
            case DataDeleteOutcome::TooMany: ctx_.prompt.show(text(702), text(700), foundation::kPromptOk); break;
            case DataDeleteOutcome::NotDeletable:
                ctx_.prompt.show(text(701), text(700), foundation::kPromptOk);
                break;
            case DataDeleteOutcome::Nothing: break;
            }
            break;
        }
        runNcContext(k.command);
        break;
    case ListKeyAction::None: break;
    }
    return true;
}

}  // namespace qel::window::ui
