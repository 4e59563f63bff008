#include "foundation/ui/qtprompt.h"

#include "foundation/ui/qtlayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace qel::foundation::ui {
namespace {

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

// How long a closed box waits for the window before it to have the keyboard again.
constexpr int kKeyboardBackBound = 5000;

// Runs the events until the window that had the keyboard before a box has it again, at most
// the bound. On X the window manager gives it back once it has seen the box go; a caller that
// closes that window right away (a dialog whose result box this was) would close it before,
// and the manager would then leave the keyboard with no window at all.
void awaitKeyboardBack(const QPointer<QWidget>& window) {
    auto back = [&] {
        return !window || !window->isVisible() || QApplication::activeWindow() == window;
    };
    if (back()) return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (back()) loop.quit();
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
    auto box = std::make_unique<QMessageBox>(parent);
    box->setTextFormat(Qt::PlainText);  // names and messages from outside never become markup
    box->setText(displayText(text));
    box->setWindowTitle(QString::fromStdString(effectiveTitle(title)));
    box->setIcon(iconOf(flags));
    const std::vector<QMessageBox::StandardButton> buttons = buttonsOf(flags);
    for (QMessageBox::StandardButton b : buttons) box->addButton(b);
    std::size_t def = (flags & kPromptDefault3) ? 2 : (flags & kPromptDefault2) ? 1 : 0;
    if (def >= buttons.size()) def = 0;
    box->setDefaultButton(buttons[def]);
    return box;
}

QtPromptService::QtPromptService() { watchKeyboard(); }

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

int32_t QtPromptService::show(const std::string& text, const std::string& title, int32_t flags) {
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
    std::unique_ptr<QMessageBox> box = buildBox(text, title, flags, parent);
    // The box shows the normal pointer, whatever the caller set.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box->exec();
    QGuiApplication::restoreOverrideCursor();
    QAbstractButton* clicked = box->clickedButton();
    int32_t r = clicked ? promptResult(box->standardButton(clicked)) : 0;
    box.reset();
    awaitKeyboardBack(before);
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
