#pragma once
// The window thread's event pump for the job wait and the data server's calls: pending events
// are processed at once, and a wait runs a local event loop, so repaints and the Cancel
// buttons go on working while a CNC operation waits, and the window answers the window system
// while a call to the data server waits.
//
// It also decides what runs while a command of a window is under way, whichever loop runs the
// events then (a pump of the command, its dialog's loop, a box's, the lock's drain): the
// window's own deferred work (its timers: the tree's deferred click, the watch of a viewer or
// editor; and what it defers through later) waits, and runs once the command has ended.
#include "comm/eventpump.h"

#include <functional>

class QObject;
class QTimer;
class QWidget;

namespace qel::comm::ui {

class QtEventPump : public EventPump {
public:
    void pump() override;
    // The user's input reaches only the window that takes it in a modal loop (the dialog that
    // runs the command, or a box over it), as Qt's modal loops let it; every other window's is
    // refused. A box that something the pump ran opens takes input in its own loop.
    void pumpWithoutInput() override;
    void wait(int32_t ms) override;

    // ---- A command of a window under way ----

    // From commandStarts to commandEnds (they nest) the deferred work of the window waits: a
    // timer of the window that comes due fires at its first tick after the command, unless it
    // was stopped meanwhile; work deferred through later runs once the command has ended.
    static void commandStarts(QWidget* window);
    static void commandEnds();
    // A timer of a window that lays out what a command changed (a fit of a tree's column to
    // the names it now shows): part of the command, it fires while the command is under way.
    static void layoutOfCommands(QTimer* timer);
    // Work a window defers to its event loop (the command of a drop, ...): it runs from the
    // loop once no command is under way; a context gone takes it along.
    static void later(QObject* context, std::function<void()> work);
};

}  // namespace qel::comm::ui
