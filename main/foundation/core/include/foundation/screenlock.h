#pragma once
// The screen lock of the main window: a depth counter over "the window takes no input,
// hourglass". The window keeps its look: it is not greyed. The start's hourglass and the
// lock's are one and the same wait pointer, so it is set once and removed only when the
// lock is back at depth 0.
namespace qel::foundation {

// What the lock drives; the ui library supplies the Qt form.
class ScreenOps {
public:
    virtual ~ScreenOps() = default;
    virtual void setWaitCursor(bool on) = 0;
    virtual void setInputBlocked(bool blocked) = 0;
};

class ScreenLock {
public:
    explicit ScreenLock(ScreenOps& ops) : ops_(ops) {}

    // The start's hourglass (kept until the lock returns to depth 0).
    void setHourglass();
    // The normal pointer again, unless the screen is locked.
    void restorePointer();

    // true: at depth 0 blocks the window's input and shows the hourglass; raises the depth.
    // false: lowers the depth (never below 0); at depth 0 the window takes input again (the
    // block's end first drops what was given during it) and then the normal pointer returns.
    void Lock_Screen(bool mode);

    int depth() const { return depth_; }
    bool waitCursorShown() const { return waitShown_; }

private:
    ScreenOps& ops_;
    int depth_ = 0;
    bool waitShown_ = false;
    // The block's end runs: locks taken and ended inside it leave the block and the pointer.
    bool releasing_ = false;
};

}  // namespace qel::foundation
