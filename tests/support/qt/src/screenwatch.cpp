/*
 * Checks that windows lie on their screen and can save a picture of each. ScreenWatch filters the
 * whole application's events; at the first exposure of a window's show it notes the name, asks
 * offScreenFault() and, given a folder, saves a grab. exposed_ holds the windows already handled
 * in their present show. framedFault() is a separate check that makes its own allowance for a
 * frame. Both fault functions give an empty string when they find nothing.
 */
#include "qttestsupport/screenwatch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace qel::test {
namespace {

QString name(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

QString text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

QString screenTag() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // An unset factor reads as 1, so the tag then ends in "_scale1".
    const QString factor = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    return (screen ? screen->name() : QStringLiteral("none")) + QStringLiteral("_scale") + factor;
}

QString offScreenFault(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return name(window) + QStringLiteral(": on no screen");
    const QRect area = screen->availableGeometry();
    // frameGeometry() includes the window manager's frame, unlike the geometry() that
    // framedFault() starts from.
    const QRect frame = window->frameGeometry();
    if (area.contains(frame)) return {};
    return name(window) + QStringLiteral(": frame ") + text(frame) + QStringLiteral(" leaves ") +
           text(area);
}

QString framedFault(const QWidget* window) {
    constexpr int kTitleBar = 30;
    constexpr int kBorder = 4;
    const QScreen* screen = window->screen();
    if (!screen) return name(window) + QStringLiteral(": on no screen");
    const QRect area = screen->availableGeometry();
    const QRect shown = window->geometry();
    if (!area.contains(shown))
        return name(window) + QStringLiteral(": ") + text(shown) + QStringLiteral(" leaves ") +
               text(area);
    // Adds 8 to the width and 34 to the height: 1020x700 becomes 1028x734, too wide for a 1024x768
    // area. The comparison below is of size alone, not of position.
    const QSize framed = shown.size() + QSize(2 * kBorder, kTitleBar + kBorder);
    if (framed.width() > area.width() || framed.height() > area.height())
        return name(window) + QStringLiteral(": %1x%2 framed needs %3x%4 of %5x%6")
                                  .arg(shown.width())
                                  .arg(shown.height())
                                  .arg(framed.width())
                                  .arg(framed.height())
                                  .arg(area.width())
                                  .arg(area.height());
    for (const QAbstractButton* b : window->findChildren<const QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        // A button's position is relative to its parent, so it is mapped to the screen before the
        // comparison.
        const QRect at(b->mapToGlobal(QPoint()), b->size());
        if (!area.contains(at))
            return name(window) + QStringLiteral(": button ") + QString(b->text()).remove('&') +
                   QStringLiteral(" at ") + text(at) + QStringLiteral(" leaves ") + text(area);
    }
    return {};
}

ScreenWatch::ScreenWatch(QString folder, QString prefix)
    : folder_(std::move(folder)), prefix_(std::move(prefix)) {
    if (!folder_.isEmpty()) QDir().mkpath(folder_);
    qApp->installEventFilter(this);
}

ScreenWatch::~ScreenWatch() { qApp->removeEventFilter(this); }

// When a window is exposed its place is the one the window system shows; each show is
// checked at its first exposure.
bool ScreenWatch::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees events of all kinds of objects; this test makes the cast to QWindow below
    // valid.
    if (!watched->isWindowType()) return false;
    if (event->type() == QEvent::Hide || event->type() == QEvent::PlatformSurface) {
        // Forgets the window, so its next exposure counts as a new show.
        exposed_.remove(watched);
        return false;
    }
    const auto* window = static_cast<QWindow*>(watched);
    if (event->type() != QEvent::Expose || !window->isExposed() || exposed_.contains(watched))
        return false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // One closed at once may be exposed only afterwards, at the place it had.
        if (w->windowHandle() != window) continue;
        exposed_.insert(watched);
        shown_ << name(w);
        if (const QString fault = offScreenFault(w); !fault.isEmpty()) faults_ << fault;
        // With screen S, no scale factor set, prefix p_ and a widget named Main, the file is
        // screen_S_scale1_p_Main.png.
        if (!folder_.isEmpty())
            w->grab().save(folder_ + QStringLiteral("/screen_") + screenTag() + QLatin1Char('_') +
                           prefix_ + name(w) + QStringLiteral(".png"));
        break;
    }
    return false;
}

}  // namespace qel::test
