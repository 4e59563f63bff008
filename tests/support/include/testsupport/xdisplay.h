#pragma once
// A real X display for window tests: an X server (Xvfb) on a free display with a window
// manager (openbox, under a configuration of the test's own), both started by the test and
// ended with it, and real input given through the server's input extension (XTest) from a
// connection of the test's own, as a user's keyboard and mouse give it.
#include "testsupport/testenv.h"

#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::test {

class XDisplay {
public:
    // Starts the server with one screen of the given size ("WIDTHxHEIGHT") and, when asked,
    // the window manager (which closes the focused window on Alt+F4 and on the
    // _NET_CLOSE_WINDOW request), returning once the manager takes windows. Null, with the
    // reason, where it cannot run.
    static std::unique_ptr<XDisplay> start(bool windowManager, std::string& reason,
                                           const std::string& screen = "1280x1024");
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    const std::string& name() const { return name_; }  // ":N", for DISPLAY
    // Stops the server, as one that no longer answers, and lets it go on again.
    void pauseServer();
    void resumeServer();
    // The same of the window manager, as one slow to act on what it is given.
    void pauseWindowManager();
    void resumeWindowManager();

private:
    XDisplay() = default;
    bool startServer(std::string& reason, const std::string& screen);
    bool startWindowManager(std::string& reason);

    std::unique_ptr<TempDir> home_;
    std::string name_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
};

// A rectangle of the screen, in the server's pixels.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }  // just past the last column
    int bottom() const { return y + height; }
    bool operator==(const ScreenRect&) const = default;
};

// Input through the X server, and what the server holds of a window, on a connection of its
// own. One thread at a time.
class XInput {
public:
    // False from ok() when the display cannot be opened.
    explicit XInput(const std::string& display);
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;
    bool ok() const { return display_ != nullptr; }

    // A key by its X key name ("F5", "f", "Delete"), with modifier keys ("Alt_L",
    // "Control_L", "Shift_L") held around it.
    void key(const char* name, std::initializer_list<const char*> modifiers = {});
    // A key held down (the server repeats it as a held key repeats) until it is let go; each returns
    // once the server's keyboard holds the key so.
    void keyDown(const char* name);
    void keyUp(const char* name);
    // A key typed by the server itself: pressed once it has waited afterMs past what this connection
    // gave it before, let go holdMs later. Returns at once (sync() waits until it is typed), so the
    // pauses of what is given so are the server's, whatever this process does meanwhile.
    void keyLater(const char* name, unsigned long afterMs, unsigned long holdMs = 15);
    // A key event sent to the window alone (as the server repeats a held key: a release and a press,
    // each at its server time), whatever the keyboard holds.
    void sendKey(unsigned long window, const char* name, bool press, unsigned long time);
    // A click of a button (1 left, 3 right) at a point of the screen.
    void click(int x, int y, int button = 1);
    // The window manager's close of a top-level window (as its title bar's close does).
    void closeByWindowManager(unsigned long window);
    // The window manager's minimise of a top-level window (as its title bar's minimise does).
    void minimizeByWindowManager(unsigned long window);
    // Where the close button of the frame the window manager put around a top-level window
    // is on the screen (the middle of the rightmost square in the frame above the window),
    // for click; false while the window has no such frame.
    bool closeButton(unsigned long window, int& x, int& y);
    // A client message of the given type sent to the window through the server: it arrives
    // after everything the server gave the window's client before it.
    void sendMark(unsigned long window, const char* type, long value);
    // The window manager's check that the window's program still answers (_NET_WM_PING of
    // WM_PROTOCOLS, stamp as its time), which the program must send back.
    void ping(unsigned long window, unsigned long stamp);
    // Asks the window to paint itself again whole (an exposure of its area).
    void expose(unsigned long window);
    // Returns once the server has taken everything sent so far.
    void sync();
    // Where a top-level window that shows lies on the screen, and the frame the window manager
    // put round it (the window's ancestor just below the root; the window itself while it has
    // none), as the server has them now; false while it does not show.
    bool placeOf(unsigned long window, ScreenRect& client, ScreenRect& frame);
    // Returns once the window manager has carried out, and drawn, everything the server gave it
    // before this call (it answers a request about a window of this connection only after
    // those); false when it has not within boundMs.
    bool managerCaughtUp(int boundMs);
    // The window the window manager says has the keyboard (_NET_ACTIVE_WINDOW); 0 for none.
    // It says so as it takes the news, which may come after the window's program has it.
    unsigned long activeWindow();
    // A window's property of 32-bit items (empty while the window has none); atoms by name.
    std::vector<unsigned long> property(unsigned long window, const char* name);
    std::set<std::string> atomNames(const std::vector<unsigned long>& atoms);

private:
    void* display_ = nullptr;
    unsigned long asker_ = 0;  // the window the manager is asked about, made at the first ask
};

// A key held down through the input (the server repeating it) until letGo(), or the end of its
// scope.
class XHeldKey {
public:
    XHeldKey(XInput& input, const char* name) : input_(input), name_(name) { input_.keyDown(name_); }
    ~XHeldKey() { letGo(); }
    XHeldKey(const XHeldKey&) = delete;
    XHeldKey& operator=(const XHeldKey&) = delete;
    void letGo() {
        if (down_) input_.keyUp(name_);
        down_ = false;
    }

private:
    XInput& input_;
    const char* name_;
    bool down_ = true;
};

// Another program on the display: a small window of a connection of its own where it asks to be
// (away from the test's windows), which takes the keyboard as a user's choice in a taskbar gives it,
// or, without a window manager, as the program itself takes it.
class XOtherProgram {
public:
    XOtherProgram(const std::string& display, int x, int y, bool windowManager);
    ~XOtherProgram();
    XOtherProgram(const XOtherProgram&) = delete;
    XOtherProgram& operator=(const XOtherProgram&) = delete;
    bool ok() const { return display_ != nullptr; }
    unsigned long id() const { return window_; }

    // Gives a window (its own or another program's) the keyboard.
    void activate(unsigned long window);
    // Whether its window has the server's input focus (and is the window manager's active one).
    bool hasKeyboard();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    bool windowManager_;
};

}  // namespace qel::test
