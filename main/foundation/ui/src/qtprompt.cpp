#include "foundation/ui/qtprompt.h"

#include "foundation/ui/qtlayout.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

namespace qel::foundation::ui {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<QMessageBox::StandardButton> buttonsOf(int32_t flags) {
    switch (flags & 0x0F) {
    case kPromptOkCancel: return {QMessageBox::Ok, QMessageBox::Cancel};
    case kPromptAbortRetryIgnore: return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case 3: return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case kPromptYesNo: return {QMessageBox::Yes, QMessageBox::No};
    case 5: return {QMessageBox::Retry, QMessageBox::Cancel};
    default: return {QMessageBox::Ok};
    }
}

QMessageBox::Icon iconOf(int32_t flags) {
    switch (flags & 0x70) {
    case 16: return QMessageBox::Critical;
    case 32: return QMessageBox::Question;
    case 48: return QMessageBox::Warning;
    case 64: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// An item of the box's grid where it stands.
struct Placed {
    QLayoutItem* item;
    int row, column, rows, columns;
};

std::vector<Placed> placedItems(QGridLayout& grid) {
    std::vector<Placed> items;
    for (int i = 0; i < grid.count(); ++i) {
        Placed p{grid.itemAt(i), 0, 0, 0, 0};
        grid.getItemPosition(i, &p.row, &p.column, &p.rows, &p.columns);
        items.push_back(p);
    }
    return items;
}

bool isIconRoom(const Placed& p) { return p.column == 0 && p.columns == 1 && p.item->spacerItem(); }

// The message box keeps a column for the icon also when it shows none, its text indented by
// it: the column goes, every item moving into its place. The room keeps its height (the gap
// above the buttons) at no width.
void dropIconColumn(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || box.icon() != QMessageBox::NoIcon) return;
    std::vector<Placed> items = placedItems(*grid);
    if (std::none_of(items.begin(), items.end(), isIconRoom)) return;
    while (grid->count() > 0) grid->takeAt(0);
    for (const Placed& p : items) {
        if (isIconRoom(p)) {
            QSpacerItem* room = p.item->spacerItem();
            room->changeSize(0, room->sizeHint().height(), QSizePolicy::Fixed, QSizePolicy::Fixed);
            grid->addItem(p.item, p.row, 0, p.rows, 1);
        } else if (p.column > 0) {
            grid->addItem(p.item, p.row, p.column - 1, p.rows, p.columns, p.item->alignment());
        } else {
            grid->addItem(p.item, p.row, 0, p.rows, std::max(1, p.columns - 1), p.item->alignment());
        }
    }
}

// The width a window manager's frame needs to show a title whole: the title in the box's font
// made bold, as title bars have it, centred between the frame's edges with the window's buttons
// (up to three, each about a line of that font square) on either side.
constexpr int kTitleBarButtons = 3;
constexpr int kTitleBarButtonPadding = 6;
// Pixels a window manager's frame may take round the box.
constexpr int kFrameAllowance = 24;

int titleWidth(const QMessageBox& box) {
    QFont font = box.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(box.windowTitle()) +
           2 * kTitleBarButtons * (metrics.height() + kTitleBarButtonPadding);
}

// The box is at least as wide as its title needs, within the screen it shows on: a spacer of
// no height below every row.
void widenForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    int width = titleWidth(box);
    if (const QScreen* screen = box.screen())
        width = std::min(width, screen->availableGeometry().width() - kFrameAllowance);
    const QMargins margins = grid->contentsMargins();
    width -= margins.left() + margins.right();
    if (width <= 0) return;
    int columns = 1;
    for (const Placed& p : placedItems(*grid)) columns = std::max(columns, p.column + p.columns);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  columns);
}

// A box on a screen too small for it: its first lines, and its whole text in a part that
// scrolls, so that the box with its buttons and its frame lies within the screen.
constexpr int kHeadLines = 3;
// The scrolling part shows at least this many lines, whatever the screen.
constexpr int kLeastLines = 4;

// The room a box may take on its screen, the frame a window manager gives it taken off: a title
// bar of the title's font with the window's buttons, and the borders.
QSize screenRoom(const QMessageBox& box) {
    const QScreen* screen = box.screen();
    if (!screen) return {};
    QFont font = box.font();
    font.setBold(true);
    const int titleBar = QFontMetrics(font).height() + 2 * kTitleBarButtonPadding;
    const QRect area = screen->availableGeometry();
    return {area.width() - kFrameAllowance, area.height() - kFrameAllowance - titleBar};
}

QLabel* textLabel(QMessageBox& box) {
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->pixmap().isNull() && label->text() == box.text()) return label;
    return nullptr;
}

// A line of text as it shows width pixels wide, wrapped at words (a long name anywhere); height
// takes the height of its lines.
QStringList wrapped(const QString& line, const QFont& font, int width, qreal* height = nullptr) {
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(line, font);
    layout.setTextOption(wrap);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine part = layout.createLine(); part.isValid(); part = layout.createLine()) {
        part.setLineWidth(width);
        if (height) *height += part.height();
        QString text = line.mid(part.textStart(), part.textLength());
        while (text.endsWith(QLatin1Char(' '))) text.chop(1);
        shown << text;
    }
    layout.endLayout();
    if (shown.isEmpty()) shown << QString();
    return shown;
}

// The first lines of text as a label width pixels wide shows them: up to the first empty line, at
// most kHeadLines, a cut one ending in "…".
QString headOf(const QString& text, const QFont& font, int width) {
    QStringList head;
    bool cut = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) break;
        for (const QString& part : wrapped(line, font, width)) {
            if (head.size() == kHeadLines) {
                cut = true;
                break;
            }
            head << part;
        }
        if (cut) break;
    }
    if (cut) {
        const QFontMetrics metrics(font);
        const QChar more(0x2026);
        QString& last = head.back();
        while (!last.isEmpty() && metrics.horizontalAdvance(last + more) > width) last.chop(1);
        last += more;
    }
    return head.join(QLatin1Char('\n'));
}

// The height the part that scrolls needs to show the whole text without scrolling, at its width.
int wholeHeight(const QPlainTextEdit& view, const QString& text) {
    const qreal margin = view.document()->documentMargin();
    const int width = view.width() - 2 * view.frameWidth() - static_cast<int>(std::ceil(2 * margin)) -
                      view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    qreal height = 2 * margin;
    for (const QString& line : text.split(QLatin1Char('\n'))) wrapped(line, view.font(), width, &height);
    // A line that reaches the part's last pixel counts as cut there.
    return static_cast<int>(std::ceil(height)) + 1 + 2 * view.frameWidth();
}

// Puts view in the row below the label, in its columns: the message box keeps that row free (for
// a text it does not show here); should it not, the rows from there move down one.
void putBelow(QGridLayout& grid, QWidget* label, QWidget* view) {
    int row = 0, column = 0, rows = 0, columns = 0;
    grid.getItemPosition(grid.indexOf(label), &row, &column, &rows, &columns);
    const int below = row + rows;
    std::vector<Placed> items = placedItems(grid);
    const bool taken = std::any_of(items.begin(), items.end(), [&](const Placed& p) {
        return !p.item->spacerItem() && p.row <= below && below < p.row + p.rows &&
               p.column < column + columns && column < p.column + p.columns;
    });
    if (taken) {
        while (grid.count() > 0) grid.takeAt(0);
        for (Placed p : items) {
            if (p.row >= below)
                ++p.row;
            else if (p.row + p.rows > below)
                ++p.rows;
            grid.addItem(p.item, p.row, p.column, p.rows, p.columns, p.item->alignment());
        }
    }
    grid.addWidget(view, below, column, 1, columns);
}

// A box taller or wider than the room its screen has for it (see screenRoom) shows the first lines
// of its text (see headOf), and below them the whole text in a read-only part that scrolls, where
// it can be selected and copied; the box takes the room's height at most, and its width. The
// keyboard stays with the default button. Returns the size it took and the label of the first
// lines; an empty size where the box fits as it is.
struct Fitted {
    QSize size;
    QPointer<QLabel> head;
};

Fitted fitToScreen(QMessageBox& box) {
    const QSize room = screenRoom(box);
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    QLabel* label = textLabel(box);
    if (room.isEmpty() || !grid || !label ||
        (box.width() <= room.width() && box.height() <= room.height()))
        return {};
    const QString whole = label->text();
    auto* view = new QPlainTextEdit(&box);
    view->setObjectName(QStringLiteral("qel_box_whole_text"));
    view->setReadOnly(true);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setPlainText(whole);
    putBelow(*grid, label, view);
    view->show();
    // The label's column as wide as the box leaves it, the head laid out for that width.
    const int width = std::min(box.width(), room.width());
    label->setWordWrap(false);
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    label->clear();
    view->setFixedHeight(0);
    grid->invalidate();
    grid->activate();
    grid->setGeometry(QRect(0, 0, width, grid->totalMinimumSize().height()));
    label->setText(headOf(whole, label->font(), label->width()));
    grid->invalidate();
    const int rest = grid->totalMinimumSize().height();
    const int least = kLeastLines * view->fontMetrics().lineSpacing() + 2 * view->frameWidth();
    view->setFixedHeight(std::max(least, std::min(room.height() - rest, wholeHeight(*view, whole))));
    grid->invalidate();
    return {QSize(width, grid->totalMinimumSize().height()), label};
}

// The prompt service's box: fitted to its screen as it is shown (the message box takes its size
// there, and again whenever its layout asks), and placed anew over its owner where that changed its
// size. It knows whether it was ended as a dialog ends (its close, the program's reject); a button
// tells itself (clickedButton). A box hidden any other way was not answered.
class ScreenBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    bool ended() const { return ended_; }
    void done(int result) override {
        ended_ = true;
        BoxWatch::answered(this);
        QMessageBox::done(result);
    }
    // Shown again: it ends only as a dialog ends.
    void showAgain() { ended_ = false; }
    // A button closes it without done(): hidden with the button it tells, it is answered.
    void setVisible(bool visible) override {
        if (!visible && isVisible() && clickedButton()) BoxWatch::answered(this);
        QMessageBox::setVisible(visible);
    }

protected:
    void showEvent(QShowEvent* event) override {
        const bool moved = testAttribute(Qt::WA_Moved);
        QMessageBox::showEvent(event);
        if (fitted_.size.isEmpty()) {
            fitted_ = fitToScreen(*this);
            if (fitted_.size.isEmpty()) return;
        }
        keepFitted();
        if (!moved && !event->spontaneous()) {
            adjustPosition(parentWidget());
            setAttribute(Qt::WA_Moved, false);
        }
    }

    bool event(QEvent* event) override {
        const bool taken = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest && !fitted_.size.isEmpty()) keepFitted();
        return taken;
    }

private:
    // The message box sizes itself anew for the text it holds: the first lines keep their breaks,
    // and the box the size it took.
    void keepFitted() {
        if (fitted_.head) fitted_.head->setWordWrap(false);
        setFixedSize(fitted_.size);
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }

    Fitted fitted_;
    bool ended_ = false;
};

// How often a box hidden without an answer is shown again before it counts as unanswered: a box
// that something hides at every show must not hold the program for good.
constexpr int kShowsAgain = 20;

// How long a closed box waits for the window before it to have the keyboard again.
constexpr int kKeyboardBackBound = 5000;

// Who may give the keyboard back after a box, and whether another program has it now.
struct KeyboardNow {
    bool windowManager = false;  // a window manager gives it back
    bool anotherProgram = false;
};

#if QT_CONFIG(xcb)
xcb_atom_t atomOf(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A window manager names itself on the root window; the keyboard is another program's when a
// window of another client has it: the window the manager names active, without a manager the
// server's input focus. Nobody's (the manager between two windows, the focus back on the root)
// is not another program's.
KeyboardNow keyboardNow() {
    KeyboardNow now;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return now;
    static const char checkName[] = "_NET_SUPPORTING_WM_CHECK";
    static const char activeName[] = "_NET_ACTIVE_WINDOW";
    const xcb_intern_atom_cookie_t checkAsked = xcb_intern_atom(c, 0, sizeof checkName - 1, checkName);
    const xcb_intern_atom_cookie_t activeAsked = xcb_intern_atom(c, 0, sizeof activeName - 1, activeName);
    const xcb_atom_t check = atomOf(c, checkAsked);
    const xcb_atom_t active = atomOf(c, activeAsked);
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    auto windowOf = [c](xcb_get_property_cookie_t cookie, xcb_window_t& window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
        const bool has = reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) == 4;
        if (has) window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return has;
    };
    const xcb_get_property_cookie_t checkRead = xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1);
    const xcb_get_property_cookie_t activeRead = xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1);
    const xcb_get_input_focus_cookie_t focusRead = xcb_get_input_focus(c);
    xcb_window_t manager = XCB_WINDOW_NONE, holder = XCB_WINDOW_NONE;
    now.windowManager = windowOf(checkRead, manager) && manager != XCB_WINDOW_NONE;
    const bool named = windowOf(activeRead, holder);
    if (xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, focusRead, nullptr)) {
        if (!now.windowManager || !named) holder = focus->focus;
        std::free(focus);
    }
    const bool ours = (holder & ~setup->resource_id_mask) == setup->resource_id_base;
    now.anotherProgram = holder != XCB_WINDOW_NONE && holder != XCB_INPUT_FOCUS_POINTER_ROOT && holder != root && !ours;
    return now;
}
#else
KeyboardNow keyboardNow() { return {}; }
#endif

// The window that had the keyboard before a box has it again before the box returns: a caller
// that closes that window right away (a dialog whose result box this was) would otherwise
// close it before, and the window manager would then leave the keyboard with no window at all.
// A window manager gives it back once it has seen the box go (asked as well, it may act on the
// request after the window has gone, and leave the keyboard nowhere); without one nothing
// does, and the window takes it. Runs the events until then, at most the bound; a keyboard
// another program took meanwhile stays there.
void giveKeyboardBack(const QPointer<QWidget>& window) {
    auto settled = [&](const KeyboardNow& now) {
        return !window || !window->isVisible() || QApplication::activeWindow() == window || now.anotherProgram;
    };
    const KeyboardNow now = keyboardNow();
    if (settled(now)) return;
    if (!now.windowManager) window->activateWindow();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (settled(keyboardNow())) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(kKeyboardBackBound, &loop, &QEventLoop::quit);
    loop.exec();
}

// The windows that had the keyboard last, the latest first.
constexpr std::size_t kWindowsKept = 8;

// The top-level widget of a window of the application.
QWidget* widgetOf(const QWindow* window) {
    if (!window) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window) return w;
    return nullptr;
}

}  // namespace

int32_t promptResult(int standardButton) {
    switch (standardButton) {
    case QMessageBox::Ok: return kResultOk;
    case QMessageBox::Cancel: return kResultCancel;
    case QMessageBox::Abort: return kResultAbort;
    case QMessageBox::Retry: return kResultRetry;
    case QMessageBox::Ignore: return kResultIgnore;
    case QMessageBox::Yes: return kResultYes;
    case QMessageBox::No: return kResultNo;
    default: return 0;
    }
}

std::unique_ptr<QMessageBox> QtPromptService::buildBox(const std::string& text, const std::string& title,
                                                       int32_t flags, QWidget* parent) const {
    std::unique_ptr<QMessageBox> box = std::make_unique<ScreenBox>(parent);
    box->setTextFormat(Qt::PlainText);  // names and messages from outside never become markup
    box->setText(displayText(text));
    box->setWindowTitle(QString::fromStdString(effectiveTitle(title)));
    box->setIcon(iconOf(flags));
    const std::vector<QMessageBox::StandardButton> buttons = buttonsOf(flags);
    for (QMessageBox::StandardButton b : buttons) box->addButton(b);
    std::size_t def = (flags & kPromptDefault3) ? 2 : (flags & kPromptDefault2) ? 1 : 0;
    if (def >= buttons.size()) def = 0;
    box->setDefaultButton(buttons[def]);
    dropIconColumn(*box);
    widenForTitle(*box);
    return box;
}

QtPromptService::QtPromptService() {
    watchKeyboard();
    BoxWatch::watchTyping();
}

QtPromptService::~QtPromptService() { QObject::disconnect(watch_); }

void QtPromptService::watchKeyboard() {
    if (watch_ || !qApp) return;
    watch_ = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [this](QWindow* window) {
        QWidget* w = widgetOf(window);
        if (!w) return;
        std::erase_if(hadKeyboard_, [w](const QPointer<QWidget>& p) { return !p || p == w; });
        hadKeyboard_.insert(hadKeyboard_.begin(), w);
        if (hadKeyboard_.size() > kWindowsKept) hadKeyboard_.pop_back();
    });
}

QWidget* QtPromptService::lastWithKeyboard() const {
    for (const QPointer<QWidget>& w : hadKeyboard_)
        if (w && w->isVisible()) return w;
    return nullptr;
}

int32_t QtPromptService::ask(const std::string& text, const std::string& title, int32_t flags) {
    watchKeyboard();
    // The box belongs to the modal dialog or the window that has the keyboard; when none has it
    // (a dialog has just closed, and the window manager has not yet given the keyboard to the
    // window below it), to the last one that had it and is still shown, so that the manager
    // gives the keyboard back there.
    QWidget* const active = QApplication::activeWindow();
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = active ? active : lastWithKeyboard();
    // The window that has the keyboard as the box comes has it again before the box returns.
    const QPointer<QWidget> before = active == parent ? active : nullptr;
    // Its parent's child too: a parent deleted under it takes it along.
    const QPointer<QMessageBox> box = buildBox(text, title, flags, parent).release();
    // The box shows the normal pointer, whatever the caller set.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    std::optional<BoxWatch> input(std::in_place, box.data(), parent);
    // A box goes only with the user's answer or as the program ends: by its buttons, its close, a
    // reject of the program's end, or a quit (after which no event loop runs). Hidden any other way
    // while the program goes on (by the window system or a window it belonged to), it is shown
    // again.
    for (int shown = 0; box; ++shown) {
        box->exec();
        auto* screenBox = static_cast<ScreenBox*>(box.data());
        if (!box || box->clickedButton() || screenBox->ended() || shown == kShowsAgain) break;
        screenBox->showAgain();
    }
    input.reset();
    QGuiApplication::restoreOverrideCursor();
    QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
    int32_t r = clicked ? promptResult(box->standardButton(clicked)) : 0;
    delete box.data();
    // A box the program took away (its end) waits for nothing more: the window that had the keyboard
    // may never have it again (minimised, say), and the end comes at once.
    if (clicked) giveKeyboardBack(before);
    return r ? r : kResultCancel;
}

void QtScreenOps::setWaitCursor(bool on) {
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void QtBusyCue::blocking() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

void QtBusyCue::live() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }

void QtBusyCue::done() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace qel::foundation::ui
