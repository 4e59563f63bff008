#pragma once
// Every window of a program comes up whole on the screen it opens on.
#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <cstdint>

class QWidget;

namespace qel::foundation::ui {

// Moves a top-level window, and cuts its size as far as needed (never below its least
// size), so that it lies whole, frame included where the window system has told it, on the
// free area of its screen; counted in the window system's pixels, whatever the scale factor.
// A maximised or full-screen window is left to the window manager. True when it moved it.
bool keepWholeOnScreen(QWidget* window);

// While it lives, each window of the application passes keepWholeOnScreen as it is shown,
// after its own and Qt's placement and before the window system maps it: a stored place from
// a larger screen, a scale factor or a dialog placed near its owner cannot put it out of
// reach. On X, where the window manager's frame is known only once the manager has framed the
// mapped window, the window passes it again then. A program makes one before its first window.
class WholeOnScreen : public QObject, public QAbstractNativeEventFilter {
public:
    WholeOnScreen();
    ~WholeOnScreen() override;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lookAgain(const QWindow* shown);
    unsigned int askManager();

    // A shown window whose frame the manager had not stated: the window system's window, the
    // moves of the rule left, whether a look is queued, and whether the manager was asked to
    // catch up (the sequence of that request) and has.
    struct Awaiting {
        QPointer<QWindow> window;
        WId id = 0;
        int passes = 0;
        bool queued = false;
        bool asked = false;
        unsigned int askedAt = 0;
        bool caughtUp = false;
    };
    QHash<const QWindow*, Awaiting> awaitingFrame_;
    // The window of ours whose frame the manager is asked about; made at the first request.
    uint32_t asker_ = 0;
};

}  // namespace qel::foundation::ui
