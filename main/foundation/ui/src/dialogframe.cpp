#include "foundation/ui/dialogframe.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cstdint>
#include <cstdlib>

namespace qel::foundation::ui {
namespace {

#if QT_CONFIG(xcb)
// The Motif hints' fields and bits.
constexpr uint32_t kFunctionsGiven = 1, kDecorationsGiven = 2;
constexpr uint32_t kResize = 2, kMove = 4, kClose = 32;
constexpr uint32_t kBorder = 2, kResizeHandle = 4, kTitle = 8, kMenu = 16;

struct MotifHints {
    uint32_t flags, functions, decorations, inputMode, status;
};

MotifHints dialogHints(DialogButtons buttons, bool sizable) {
    const bool box = buttons == DialogButtons::controlBox;
    return {kFunctionsGiven | kDecorationsGiven, kMove | (sizable ? kResize : 0) | (box ? kClose : 0),
            kBorder | kTitle | (sizable ? kResizeHandle : 0) | (box ? kMenu : 0), 0, 0};
}

// Writes the hints on the form's window where it is shown on X.
void writeHints(const QWidget* form, const MotifHints& hints) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    const auto window = static_cast<xcb_window_t>(form->internalWinId());
    if (!c || !window) return;
    static const char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(sizeof name - 1), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    if (atom == XCB_ATOM_NONE) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom, atom, 32, 5, &hints);
    xcb_flush(c);
}
#endif

// Writes the form's hints at each of its shows, after Qt has made the window and before it
// maps it: Qt writes its own when it makes the window, and again when the flags change, which
// hides the form until its next show.
class FrameKeeper : public QObject {
public:
    FrameKeeper(QWidget* form, DialogButtons buttons) : QObject(form), buttons_(buttons) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
#if QT_CONFIG(xcb)
        auto* form = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && form->isWindow())
            writeHints(form, dialogHints(buttons_, form->minimumSize() != form->maximumSize()));
#else
        (void)watched;
        (void)event;
#endif
        return false;
    }

private:
    [[maybe_unused]] DialogButtons buttons_;
};

}  // namespace

void setDialogFrame(QWidget* form, DialogButtons buttons) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (buttons == DialogButtons::controlBox)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    form->setWindowFlags(flags);
    form->installEventFilter(new FrameKeeper(form, buttons));
}

}  // namespace qel::foundation::ui
