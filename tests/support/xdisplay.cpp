/*
 * Runs a private X server, with a window manager if asked, and drives it as a user or another
 * program would. XDisplay starts the processes, waits until each is usable and stops them again.
 * XInput opens its own connection to give keys and clicks through the XTEST extension, to send
 * window manager messages and to read window places and properties. XOtherProgram is a further
 * client with a window of its own, for moving the focus away and back. The server, the manager and
 * the tested program run independently, so much of the code waits for a visible result instead of
 * trusting that a request has taken effect.
 */
#include "testsupport/xdisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qel::test {
namespace {

// Applies to the server and to the window manager separately, so a full start may take twice this.
constexpr auto kReadyWait = std::chrono::seconds(20);
// A probe window lost in the window manager's start is followed by another after this.
constexpr auto kProbeAgain = std::chrono::milliseconds(500);
constexpr auto kStopWait = std::chrono::seconds(5);

// The window manager's whole configuration: a new window takes the focus, Alt+F4 and a click
// on a frame's close button close the window. No button of a window's own area is bound: a
// binding makes the manager hold each click on it until it has looked at it, while keys given
// after the click pass ahead.
const char* const kWindowManagerConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Close">
      <mousebind button="Left" action="Click"><action name="Close"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";

// Started with an argument vector; ends with this process should it die without ending it.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int keepFd = -1) {
    std::vector<char*> argv, envp;
    // The copies give execve writable strings. They and both pointer lists are finished before the
    // fork, so the child need not allocate memory, which could block if another thread held the
    // allocator's lock.
    std::vector<std::string> a = args, e = env;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers a parent that dies after the prctl call. If it died before, the
    // child already has another parent, and this comparison catches that.
    if (::getppid() != parent) ::_exit(127);
    // The child knows the kept descriptor as number 3, the number startServer passes with
    // -displayfd.
    if (keepFd >= 0) {
        ::dup2(keepFd, 3);
        if (keepFd != 3) ::close(keepFd);
    }
    // The child's input and output go to /dev/null, so its messages do not mix with the test's own
    // output.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// The continue signal comes first because a process halted by pauseServer or pauseWindowManager
// would not act on SIGTERM until it runs again.
void stopProcess(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + kStopWait;
    int status = 0;
    pid_t r = 0;
    // waitpid returns 0 while the child still runs. Any other result, an error included, ends the
    // wait and skips the kill.
    while ((r = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (r == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // Marks the process as gone: a second stop does nothing, and the pause and resume methods no
    // longer signal a number the system may have given to another process.
    pid = -1;
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The equals sign belongs to the comparison, so setting HOME does not remove a variable
        // whose name merely begins with HOME.
        for (const auto& [name, value] : set) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [name, value] : set) out.push_back(name + "=" + value);
    return out;
}

Display* dpy(void* d) { return static_cast<Display*>(d); }

// A client message of the type about the window, its data still empty.
XEvent clientMessage(Display* d, unsigned long window, const char* type) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, type, False);
    // Format 32 makes the data a row of long items, which the callers fill through data.l.
    event.xclient.format = 32;
    return event;
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::start(bool windowManager, std::string& reason,
                                          const std::string& screen) {
    // On each early return the unique_ptr destroys the object, and its destructor stops whatever
    // was already started. The home folder is made first because startWindowManager writes its
    // configuration there.
    std::unique_ptr<XDisplay> d(new XDisplay);
    d->home_ = std::make_unique<TempDir>();
    if (!d->startServer(reason, screen)) return nullptr;
    if (windowManager && !d->startWindowManager(reason)) return nullptr;
    return d;
}

XDisplay::~XDisplay() {
    // The manager is a client of the server, so it goes first and can end in order. Both have
    // ended before home_ is destroyed with the other members.
    stopProcess(windowManager_);
    stopProcess(server_);
}

void XDisplay::pauseServer() {
    // A stopped server keeps its connections open but answers nothing, so a client that waits for
    // a reply hangs until resumeServer.
    if (server_ > 0) ::kill(server_, SIGSTOP);
}

void XDisplay::resumeServer() {
    if (server_ > 0) ::kill(server_, SIGCONT);
}

void XDisplay::pauseWindowManager() {
    // The server still answers its clients meanwhile; window requests meant for the manager stay
    // queued until it resumes.
    if (windowManager_ > 0) ::kill(windowManager_, SIGSTOP);
}

void XDisplay::resumeWindowManager() {
    if (windowManager_ > 0) ::kill(windowManager_, SIGCONT);
}

bool XDisplay::startServer(std::string& reason, const std::string& screen) {
    const char* const server = "/usr/bin/Xvfb";
    if (::access(server, X_OK) != 0) {
        reason = std::string(server) + " is not installed";
        return false;
    }
    int fds[2];
    // Close-on-exec keeps the pipe from leaking into programs that other threads may start at the
    // same moment.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        reason = "pipe2 failed";
        return false;
    }
    // The server takes the first free display and writes its number: nothing else of the
    // machine's is met. No listening on the network, no reset when the last client goes.
    server_ = spawn(
        {server, "-displayfd", "3", "-screen", "0", screen + "x24", "-nolisten", "tcp", "-noreset"},
        environmentWith({}), fds[1]);
    ::close(fds[1]);
    // With this process's copy of the write end closed, a server that dies ends the pipe: read
    // returns 0 and the loop stops early instead of waiting out the time.
    std::string text;
    const auto end = std::chrono::steady_clock::now() + kReadyWait;
    // The number may arrive in pieces, so reading goes on until its newline. The remaining time is
    // worked out anew in each round, which keeps the limit for the whole wait.
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (text.find('\n') == std::string::npos) {
        stopProcess(server_);
        reason = "the X server did not come up";
        return false;
    }
    // A server that writes 99 and a newline is reached as ":99".
    name_ = ":" + text.substr(0, text.find('\n'));
    return true;
}

bool XDisplay::startWindowManager(std::string& reason) {
    const char* const manager = "/usr/bin/openbox";
    if (::access(manager, X_OK) != 0) {
        reason = std::string(manager) + " is not installed";
        return false;
    }
    // Config, home and cache lie in the scratch folder, so the settings of the user running the
    // tests have no influence.
    const std::string config = home_->path() + "/rc.xml";
    writeFile(config, kWindowManagerConfig);
    Display* display = XOpenDisplay(name_.c_str());
    if (!display) {
        reason = "cannot open the display " + name_;
        return false;
    }
    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // Property changes on the root are selected, and the request synced, before the manager
    // starts, so its announcement cannot slip by unseen.
    XSelectInput(display, root, PropertyChangeMask);
    XSync(display, False);
    const std::string home = home_->path();
    windowManager_ = spawn({manager, "--config-file", config, "--sm-disable"},
                           environmentWith({{"DISPLAY", name_},
                                            {"HOME", home},
                                            {"XDG_CONFIG_HOME", home + "/config"},
                                            {"XDG_CACHE_HOME", home + "/cache"},
                                            {"XDG_DATA_HOME", home + "/data"}}));
    // It names its check window early in its start, before it takes windows: a window mapped
    // in between is never managed and stays unmapped. Up once it has managed a window of ours:
    // after the check window, a probe mapped now and again until one carries the state the
    // manager gives the windows it manages.
    auto has = [&](Window window, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // One item is enough, as the mere presence matters. The call also succeeds for a property
        // that does not exist and then reports the type None.
        const bool set = XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType,
                                            &type, &format, &items, &after, &data) == Success &&
                         type != None;
        if (data) XFree(data);
        return set;
    };
    const Atom state = XInternAtom(display, "WM_STATE", False);
    std::vector<Window> probes;
    auto managed = [&] {
        return std::any_of(probes.begin(), probes.end(), [&](Window w) { return has(w, state); });
    };
    const auto end = std::chrono::steady_clock::now() + kReadyWait;
    auto nextProbe = std::chrono::steady_clock::now();
    bool up = false;
    // The state is looked at before the clock, so a manager that comes up right at the deadline
    // still counts.
    while (!(up = managed()) && std::chrono::steady_clock::now() < end) {
        // The events serve just to wake the poll below. Their content is dropped, since has() asks
        // the server for the current state anyway.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        const auto now = std::chrono::steady_clock::now();
        const bool announced = has(root, check);
        // The first probe follows the announcement at once, as nextProbe starts at the present
        // time; later ones come kProbeAgain apart.
        if (announced && now >= nextProbe) {
            const Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
            XSelectInput(display, probe, PropertyChangeMask);
            XMapWindow(display, probe);
            XSync(display, False);
            probes.push_back(probe);
            nextProbe = now + kProbeAgain;
        }
        // Woken by a property change; an event read in the meantime is looked at soon anyway.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            (announced ? std::min(end, nextProbe) : end) - std::chrono::steady_clock::now());
        // The limits keep the wait useful: 480 ms left becomes 50, so events Xlib has already read
        // are noticed soon, and -3 becomes 1, as poll takes a negative time as no limit.
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::clamp<long>(left.count(), 1, 50)));
    }
    for (Window probe : probes) XDestroyWindow(display, probe);
    XSync(display, False);
    XCloseDisplay(display);
    // The probes and the connection are gone by now in either case; on failure the manager must be
    // stopped too, so that windowManager_ does not name a half-started process.
    if (!up) {
        stopProcess(windowManager_);
        reason = "the window manager did not come up";
        return false;
    }
    return true;
}

// Does not throw: display_ stays null when the display cannot be opened or lacks XTEST. The caller
// has to check for that before using the other methods, which need an open connection.
XInput::XInput(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    if (d && !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        d = nullptr;
    }
    display_ = d;
}

XInput::~XInput() {
    if (!display_) return;
    // asker_ exists once managerCaughtUp has been called.
    if (asker_) XDestroyWindow(dpy(display_), asker_);
    XCloseDisplay(dpy(display_));
}

// Modifiers go down in the given order and come up in reverse, as on a real keyboard. With Alt_L
// and F4 the server sees Alt down, F4 down, F4 up, Alt up, which the manager's A-F4 binding takes
// as a close.
void XInput::key(const char* name, std::initializer_list<const char*> modifiers) {
    Display* d = dpy(display_);
    // A keycode names a physical key, so the names a and A give the same one on a usual layout; a
    // capital needs Shift among the modifiers.
    auto code = [d](const char* n) { return XKeysymToKeycode(d, XStringToKeysym(n)); };
    for (const char* m : modifiers) XTestFakeKeyEvent(d, code(m), True, CurrentTime);
    XTestFakeKeyEvent(d, code(name), True, CurrentTime);
    XTestFakeKeyEvent(d, code(name), False, CurrentTime);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m)
        XTestFakeKeyEvent(d, code(*m), False, CurrentTime);
    // XSync returns when the server has processed the requests; the program that receives the keys
    // may still be behind.
    XSync(d, False);
}

namespace {

// The server takes a key given through the input extension into its input queue, which it may work
// through after requests that come later (another client's focus change, say): waits until its
// keyboard holds the key so, a few seconds at most.
void awaitKeyState(Display* d, KeyCode code, bool down) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        char keys[32];
        XQueryKeymap(d, keys);
        // The map has one bit per keycode, 256 in 32 bytes: code 38 is bit 6 of byte 4. After the
        // time limit it returns without saying so, and the test's own checks have to notice.
        if (((keys[code / 8] >> (code % 8)) & 1) == (down ? 1 : 0) || std::chrono::steady_clock::now() >= end) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

// The key stays down after the call, and may repeat, until keyUp releases it.
void XInput::keyDown(const char* name) {
    Display* d = dpy(display_);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XSync(d, False);
    awaitKeyState(d, code, true);
}

void XInput::keyLater(const char* name, unsigned long afterMs, unsigned long holdMs) {
    Display* d = dpy(display_);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
    // The last argument is a delay in milliseconds that the server itself waits: the press comes
    // after afterMs, the release holdMs after the press.
    XTestFakeKeyEvent(d, code, True, afterMs);
    XTestFakeKeyEvent(d, code, False, holdMs);
    // A flush sends the requests without awaiting them; XSync would block here until the delays
    // are over. Later requests on this connection queue behind them too.
    XFlush(d);
}

void XInput::keyUp(const char* name) {
    Display* d = dpy(display_);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    awaitKeyState(d, code, false);
}

void XInput::click(int x, int y, int button) {
    Display* d = dpy(display_);
    // The pointer moves first, since a button event lands wherever the pointer is. The coordinates
    // are those of the screen, not of a window.
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
    XSync(d, False);
}

void XInput::closeByWindowManager(unsigned long window) {
    Display* d = dpy(display_);
    XEvent event = clientMessage(d, window, "_NET_CLOSE_WINDOW");
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from a pager or taskbar: a user's own request
    // Messages to the manager go to the root window with these two masks, since a window manager
    // is the client that selects them there. With no manager running, nothing acts on the message.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(d, False);
}

void XInput::minimizeByWindowManager(unsigned long window) {
    Display* d = dpy(display_);
    XEvent event = clientMessage(d, window, "WM_CHANGE_STATE");
    // The window is asked to become an icon; as with closing, it is the manager that carries this
    // out, possibly after this method has returned.
    event.xclient.data.l[0] = IconicState;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(d, False);
}

namespace {

// Where a window lies on the screen, when it is shown.
std::optional<ScreenRect> placed(Display* d, Window w) {
    XWindowAttributes a;
    // Viewable means that the window and its ancestors are all mapped, so a window inside a hidden
    // frame has no place either.
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which for a managed window is its
    // frame. Translating the window's own corner 0,0 to the root gives the screen position.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return ScreenRect{x, y, a.width, a.height};
}

// The window's parent and children.
Window tree(Display* d, Window w, std::vector<Window>* children = nullptr) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    // The list belongs to Xlib and is freed below, so the children are copied out first.
    if (children) children->assign(kids, kids + n);
    if (kids) XFree(kids);
    return parent;
}

// The window's frame: its ancestor just below the root (the window itself when unframed).
Window frameOf(Display* d, Window w) {
    Window frame = w;
    // Climbs until the parent is the root. A failed query gives 0 and ends the climb as well, at
    // the last window reached.
    for (Window parent = tree(d, frame); parent != 0 && parent != DefaultRootWindow(d);
         parent = tree(d, frame))
        frame = parent;
    return frame;
}

}  // namespace

// Gives the middle of the close button in screen coordinates, ready for click. It is false, with x
// and y untouched, when the window is hidden, has no frame of its own or no button is found.
bool XInput::closeButton(unsigned long window, int& x, int& y) {
    Display* d = dpy(display_);
    const Window frame = frameOf(d, window);
    const std::optional<ScreenRect> client = placed(d, window), outer = placed(d, frame);
    if (!client || !outer || frame == window) return false;
    // The title bar's buttons are squares of their own between the frame's top and the window.
    std::optional<ScreenRect> button;
    // Walks the frame's shown descendants with a list instead of recursion, as the buttons may lie
    // several levels down. A hidden window is skipped along with what it holds.
    std::vector<Window> todo{frame};
    while (!todo.empty()) {
        std::vector<Window> kids;
        tree(d, todo.back(), &kids);
        todo.pop_back();
        for (Window kid : kids) {
            const std::optional<ScreenRect> p = placed(d, kid);
            if (!p) continue;
            todo.push_back(kid);
            // With the frame's top at 30 and the client's at 50, a 16 by 16 window at y 32 ends at
            // 48 and fits. Of several the rightmost wins: one at x 220 beats one at x 200. Windows
            // one pixel wide do not count.
            if (p->width == p->height && p->width > 1 && p->y >= outer->y &&
                p->y + p->height <= client->y && (!button || p->x > button->x))
                button = p;
        }
    }
    if (!button) return false;
    // A button at x 220 that is 16 wide gives 228, well inside its edges.
    x = button->x + button->width / 2;
    y = button->y + button->height / 2;
    return true;
}

void XInput::sendMark(unsigned long window, const char* type, long value) {
    Display* d = dpy(display_);
    XEvent event = clientMessage(d, window, type);
    event.xclient.data.l[0] = value;
    // With an empty event mask the server sends the message to the client that created the window,
    // whatever events that client has selected.
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
}

// Unlike key, this hands the event straight to the window: the focus and the server's keyboard
// state play no part, the timestamp is the caller's choice, and the receiver can see that the
// event was sent by a client.
void XInput::sendKey(unsigned long window, const char* name, bool press, unsigned long time) {
    Display* d = dpy(display_);
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = d;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(d);
    event.xkey.time = time;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(d, XStringToKeysym(name));
    XSendEvent(d, window, True, press ? KeyPressMask : KeyReleaseMask, &event);
    XSync(d, False);
}

void XInput::ping(unsigned long window, unsigned long stamp) {
    Display* d = dpy(display_);
    XEvent event = clientMessage(d, window, "WM_PROTOCOLS");
    // The protocol's atom, the stamp and the window make up the question, and a program that takes
    // part sends them back to the root window. The answer is not awaited here.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "_NET_WM_PING", False));
    event.xclient.data.l[1] = static_cast<long>(stamp);
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
}

void XInput::expose(unsigned long window) {
    Display* d = dpy(display_);
    // Width and height 0 reach to the window's far edges, and the last argument asks for expose
    // events, so the program is made to draw again.
    XClearArea(d, window, 0, 0, 0, 0, True);
    XSync(d, False);
}

void XInput::sync() { XSync(dpy(display_), False); }

bool XInput::placeOf(unsigned long window, ScreenRect& client, ScreenRect& frame) {
    Display* d = dpy(display_);
    // Both places are read before either result is written, so on false the caller's rectangles
    // are unchanged. For an unframed window the two are equal.
    const std::optional<ScreenRect> in = placed(d, window), out = placed(d, frameOf(d, window));
    if (!in || !out) return false;
    client = *in;
    frame = *out;
    return true;
}

namespace {

// A window's property of 32-bit items (empty while the window has none).
std::vector<unsigned long> property32(Display* d, unsigned long window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // The length counts 32-bit units, so at most 1024 items are read and a longer property is cut
    // off there.
    if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType,
                           &type, &format, &items, &after, &data) == Success &&
        format == 32 && data) {
        // Xlib hands 32-bit items as longs.
        const auto* v = reinterpret_cast<const long*>(data);
        // Where long has 64 bits, the mask leaves the 32 that belong to the item: -1 becomes
        // 4294967295 and not a 64-bit value.
        for (unsigned long i = 0; i < items; ++i)
            out.push_back(static_cast<unsigned long>(v[i]) & 0xffffffffUL);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace

std::vector<unsigned long> XInput::property(unsigned long window, const char* name) {
    return property32(dpy(display_), window, name);
}

// The atoms must exist on this server, as Xlib's default error handler ends the process on a bad
// one. Duplicates fall together in the set, and the order of the list is lost.
std::set<std::string> XInput::atomNames(const std::vector<unsigned long>& atoms) {
    std::set<std::string> out;
    for (unsigned long a : atoms)
        if (char* n = XGetAtomName(dpy(display_), a)) {
            out.insert(n);
            XFree(n);
        }
    return out;
}

unsigned long XInput::activeWindow() {
    const std::vector<unsigned long> active =
        property(DefaultRootWindow(dpy(display_)), "_NET_ACTIVE_WINDOW");
    // 0 stands both for a missing property and for a manager that reports no active window.
    return active.empty() ? 0 : active[0];
}

// Asks the manager for the frame size of a small window that is never mapped and waits until it
// writes the answer there. A manager that takes its events in order has then dealt with those that
// reached it before the question. False means that no answer came within boundMs.
bool XInput::managerCaughtUp(int boundMs) {
    Display* d = dpy(display_);
    const Window root = DefaultRootWindow(d);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    if (!asker_) {
        asker_ = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, asker_, PropertyChangeMask);
    }
    // Answers to an earlier ask that timed out are no answer to this one.
    XSync(d, False);
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
    }
    XEvent ask = clientMessage(d, asker_, "_NET_REQUEST_FRAME_EXTENTS");
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    XFlush(d);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        // The queue is emptied before the clock is checked, so an answer that has already arrived
        // counts even when the time is up. XPending also reads from the connection, so the poll
        // below does not sleep on unread events.
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == PropertyNotify && event.xproperty.window == asker_ &&
                event.xproperty.atom == extents)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // Stopping at zero also keeps a negative time from reaching poll, where it would mean no
        // limit.
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

// Opens a connection of its own, so that the server and the manager see a client separate from
// XInput and the tested program. If the display cannot be opened, display_ is not set and no
// window is made.
XOtherProgram::XOtherProgram(const std::string& display, int x, int y, bool windowManager)
    : windowManager_(windowManager) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    display_ = d;
    constexpr unsigned kWidth = 60, kHeight = 40;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, kWidth, kHeight, 0, 0, 0);
    // Its place and size as the user's: a window manager keeps them.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = kWidth;
    hints.height = kHeight;
    XSetWMNormalHints(d, window_, &hints);
    XMapWindow(d, window_);
    // The server has the map request by now, but under a window manager the window appears when
    // the manager gets to it, so a test may still have to wait.
    XSync(d, False);
}

XOtherProgram::~XOtherProgram() {
    // Closing the connection also destroys window_, since the server frees what a client created.
    if (display_) XCloseDisplay(dpy(display_));
}

void XOtherProgram::activate(unsigned long window) {
    Display* d = dpy(display_);
    if (!windowManager_) {
        // Without a manager the focus is set directly, which the server refuses for a window that
        // is not viewable.
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
    } else {
        XEvent event = clientMessage(d, window, "_NET_ACTIVE_WINDOW");
        event.xclient.data.l[0] = 2;  // from a pager or taskbar: the user's own choice
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    }
    // In the manager's case this confirms that the message was sent, not that the focus has moved;
    // hasKeyboard tells the latter for this program's own window.
    XSync(d, False);
}

bool XOtherProgram::hasKeyboard() {
    Display* d = dpy(display_);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // Under a manager both views must agree: the server's focus and the manager's active window,
    // which may change at different moments. The property has to hold exactly this one window.
    if (focus != window_) return false;
    return !windowManager_ || property32(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW") ==
                                  std::vector<unsigned long>{window_};
}

}  // namespace qel::test
