// Every program of the suite and a dialog on a real X display with a window manager (an X
// server of the case's screen size and openbox, started by the test), each program started
// once per case as the user starts it, at a scale factor and from a stored place that a larger
// screen, a far corner or a broken configuration left: each window settles whole on the screen
// with the frame the manager gave it, as the X server has the frame window, not as Qt says.
#include "testsupport/testenv.h"
#include "testsupport/xdisplay.h"

#include "noxringlog.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A loaded machine (a CI run with every test at once) can take seconds to start a program.
constexpr auto kAppearWait = std::chrono::seconds(30);
// A window has settled once neither it nor its frame has moved for this long (the window
// manager frames it after it is mapped, and the program places it again then), and its
// program then slept this long through.
constexpr auto kQuiet = std::chrono::milliseconds(400);
constexpr int kStopWaitMs = 10000;

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
};

std::string text(const Rect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " at (" + std::to_string(r.left) +
           "," + std::to_string(r.top) + ")";
}

// A top-level window of a program as the X server has it.
struct Seen {
    uint32_t window = 0;
    std::string title;
    Rect client;
    Rect frame;  // the window manager's frame window around it
    bool framed = false;
    bool placedByProgram = false;  // its program gave it a place (else the manager chose it)
    bool operator==(const Seen&) const = default;
};

class XServer {
public:
    // The flags of WM_NORMAL_HINTS that say a place was given.
    static constexpr uint32_t kUserPosition = 1, kProgramPosition = 4;

    explicit XServer(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        clients_ = atom("_NET_CLIENT_LIST");
        pid_ = atom("_NET_WM_PID");
        name_ = atom("_NET_WM_NAME");
        utf8_ = atom("UTF8_STRING");
        extents_ = atom("_NET_FRAME_EXTENTS");
    }
    ~XServer() { xcb_disconnect(c_); }
    bool ok() const { return root_ != 0; }

    // The windows the manager manages for the process.
    std::vector<Seen> windowsOf(pid_t pid) {
        std::vector<Seen> out;
        for (xcb_window_t w : cardinals<xcb_window_t>(root_, clients_, XCB_ATOM_WINDOW)) {
            const auto owner = cardinals<uint32_t>(w, pid_, XCB_ATOM_CARDINAL);
            if (owner.size() != 1 || static_cast<pid_t>(owner[0]) != pid) continue;
            Seen s;
            s.window = w;
            s.title = title(w);
            s.client = clientRect(w);
            const xcb_window_t frame = frameOf(w);
            s.framed = frame != w && cardinals<uint32_t>(w, extents_, XCB_ATOM_CARDINAL).size() == 4;
            s.frame = outerRect(frame);
            const auto hints = cardinals<uint32_t>(w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
            s.placedByProgram = !hints.empty() && (hints[0] & (kUserPosition | kProgramPosition)) != 0;
            out.push_back(s);
        }
        return out;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    template <typename T>
    std::vector<T> cardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        std::vector<T> out;
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 1024), nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }
    std::string title(xcb_window_t w) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name_, utf8_, 0, 1024), nullptr);
        std::string out;
        if (r)
            out.assign(static_cast<const char*>(xcb_get_property_value(r)),
                       xcb_get_property_value_length(r));
        std::free(r);
        return out;
    }
    // The ancestor of the window just below the root: the manager's frame once it has one.
    xcb_window_t frameOf(xcb_window_t w) {
        for (;;) {
            xcb_query_tree_reply_t* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            const xcb_window_t parent = r ? r->parent : root_;
            std::free(r);
            if (parent == root_ || parent == XCB_WINDOW_NONE) return w;
            w = parent;
        }
    }
    Rect clientRect(xcb_window_t w) {
        Rect out;
        xcb_translate_coordinates_reply_t* at =
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        if (at && g) out = {at->dst_x, at->dst_y, g->width, g->height};
        std::free(at);
        std::free(g);
        return out;
    }
    // A child of the root with its border.
    Rect outerRect(xcb_window_t w) {
        Rect out;
        if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr)) {
            out = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
            std::free(g);
        }
        return out;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t clients_ = 0, pid_ = 0, name_ = 0, utf8_ = 0, extents_ = 0;
};

enum class Program { QelMain, Viewer, QelConf, Ethprobe, Noxlog };

struct Case {
    const char* name;
    const char* screen;  // WIDTHxHEIGHT
    const char* scale;   // QT_SCALE_FACTOR
    Program program;
    // The stored places of the configuration file.
    std::string stored;
    // The boxes the start shows, each by a part of its text.
    std::vector<std::string> boxes = {};
    // The window fits the screen and the program gives it no place: it stays where the
    // window manager put it.
    bool managerPlaces = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string place(const char* table, const std::string& top, const std::string& left,
                  const std::string& width, const std::string& height) {
    return std::string("[") + table + "]\nTop=" + top + "\nLeft=" + left + "\nWidth=" + width +
           "\nHeight=" + height + "\n";
}
// In pixels of a screen with 15 twips to the pixel.
std::string place(const char* table, int left, int top, int width, int height) {
    return place(table, std::to_string(top * 15), std::to_string(left * 15), std::to_string(width * 15),
                 std::to_string(height * 15));
}

const char* const kTypeMismatchMain = "clsConfIO:mGetComQelPosition";
const char* const kTypeMismatchViewer = "clsConfIO:mGetComViewerPosition";
const char* const kTypeMismatchConf = "clsConfIO:mGetComQelConfPosition";

class XFramesTest : public test::QelEnvTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        const Case& c = GetParam();
        std::string reason;
        display = test::XDisplay::start(true, reason, c.screen);
        if (!display && reason.find("is not installed") != std::string::npos) GTEST_SKIP() << reason;
        ASSERT_TRUE(display) << reason;
        const std::string size = c.screen;
        screen = {0, 0, std::stoi(size), std::stoi(size.substr(size.find('x') + 1))};
        const std::string data = appData() + "/Varda/Qelport";
        for (const char* folder : {"/Language", "/Setting"}) fs::create_directories(data + folder);
        for (const char* lang : {"main/foundation/lang", "conftool/lang", "ethdiag/lang"})
            for (const auto& file : fs::directory_iterator(std::string(QEL_SOURCE_DIR) + "/" + lang))
                if (file.path().extension() == ".ini")
                    fs::copy_file(file.path(), data + "/Language/" + file.path().filename().string());
        fs::create_directories(work() + "/app/Log");
        fs::create_directories(work() + "/pc");
        test::writeFile(work() + "/pc/O0001.NC", "%\nO0001\nM30\n%\n");
        test::writeFile(
            data + "/Setting/QelConfig.txt",
            "[Install]\nConfVersion=1.5\nAppVersion=1.3.0.0\nAppFolder=" + work() +
                "/app\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=1\n000=Other@OTHER@OTHER\n" +
                c.stored);
        record = work() + "/record.txt";
        // An empty ring log of the CNC library for the log viewer to open.
        fs::create_directories(appData() + "/Varda/noxlib");
        test::writeFile(appData() + "/Varda/noxlib/" + nox::ringfile::kFileName,
                        std::string(nox::ringfile::kFileSize, ' '));
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            if (test::waitExitWithin(pid, kStopWaitMs) < 0)
                ADD_FAILURE() << "the program did not end on SIGTERM";
        }
        display.reset();
        QelEnvTest::TearDown();
    }

    // The test build of a program under the name it must have, or the program itself.
    void start(Program program) {
        const std::string bin = test::binaryFolder();
        std::map<std::string, std::string> env = {{"DISPLAY", display->name()},
                                                  {"QT_QPA_PLATFORM", "xcb"},
                                                  {"QT_SCALE_FACTOR", GetParam().scale},
                                                  {"QT_QPA_PLATFORMTHEME", ""},
                                                  {"QT_IM_MODULE", ""},
                                                  {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                                  {"LC_ALL", "C.UTF-8"},
                                                  {"LD_LIBRARY_PATH", bin},
                                                  {"QEL_TEST_RECORD", record}};
        auto copied = [&](const char* testBuild, const char* name) {
            fs::create_directories(work() + "/bin");
            fs::copy_file(bin + "/" + testBuild, work() + "/bin/" + name);
            return work() + "/bin/" + name;
        };
        std::string path;
        switch (program) {
        case Program::Viewer: env["QEL_TEST_VIEW"] = work() + "/pc/O0001.NC"; [[fallthrough]];
        case Program::QelMain: path = copied("qelmain_testbuild", "QelMain"); break;
        case Program::QelConf: path = copied("qelconf_testbuild", "QelConf"); break;
        case Program::Ethprobe: path = bin + "/Ethprobe"; break;
        case Program::Noxlog: path = bin + "/noxlog"; break;
        }
        env["QEL_TEST_CLOSE"] = "never";
        pid = test::spawn({path}, env, {work() + "/output.txt"});
    }

    std::optional<Seen> find(XServer& x, const std::string& titlePart) {
        std::optional<Seen> found;
        for (const Seen& s : x.windowsOf(pid))
            if (s.title.find(titlePart) != std::string::npos) found = s;
        return found;
    }

    // The state of the program's main thread and the processor time it has used.
    std::pair<char, long> mainThread() const {
        const std::string stat =
            test::readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
        const std::size_t name = stat.rfind(')');
        if (name == std::string::npos) return {'?', 0};
        std::istringstream rest(stat.substr(name + 1));
        char state = '?';
        std::string field;
        long utime = 0, stime = 0;
        rest >> state;
        for (int i = 4; i <= 13; ++i) rest >> field;
        rest >> utime >> stime;
        return {state, utime + stime};
    }

    // The window whose title holds the text once it has settled: framed, neither it nor its
    // frame moved for a while, and then the program slept a while through without a turn of its
    // own (a program places a window again only when its event loop runs) and the window manager
    // has carried out what it was asked.
    std::optional<Seen> settled(XServer& x, const std::string& titlePart) {
        test::XInput manager(display->name());
        if (!manager.ok()) return std::nullopt;
        const auto end = Clock::now() + kAppearWait;
        std::optional<Seen> last;
        auto since = Clock::now();
        while (Clock::now() < end) {
            const std::optional<Seen> now = find(x, titlePart);
            if (now != last) {
                last = now;
                since = Clock::now();
            } else if (last && last->framed && Clock::now() - since >= kQuiet) {
                const auto before = mainThread();
                std::this_thread::sleep_for(kQuiet);
                const auto after = mainThread();
                if (before.first == 'S' && after == before &&
                    manager.managerCaughtUp(static_cast<int>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())
                            .count())) &&
                    find(x, titlePart) == last)
                    return last;
                since = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    void expectWhole(XServer& x, const std::string& titlePart) {
        SCOPED_TRACE(titlePart);
        const std::optional<Seen> s = settled(x, titlePart);
        ASSERT_TRUE(s) << "no settled window titled \"" << titlePart << "\"; output:\n"
                       << test::readFile(work() + "/output.txt");
        if (GetParam().managerPlaces) {
            EXPECT_FALSE(s->placedByProgram) << "moved from the manager's place";
        }
        EXPECT_TRUE(s->frame.left >= screen.left && s->frame.top >= screen.top &&
                    s->frame.right() <= screen.right() && s->frame.bottom() <= screen.bottom())
            << s->title << ": frame " << text(s->frame) << " (client " << text(s->client)
            << ") on a screen of " << text(screen);
    }

    // The boxes the test build recorded, one line each.
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        std::istringstream in(qel::test::fileExists(record) ? test::readFile(record) : "");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("prompt\t", 0) == 0) out.push_back(line);
        return out;
    }

    std::unique_ptr<test::XDisplay> display;
    Rect screen;
    std::string record;
    pid_t pid = -1;
};

TEST_P(XFramesTest, EachWindowSettlesWholeWithItsFrame) {
    const Case& c = GetParam();
    XServer x(display->name());
    ASSERT_TRUE(x.ok());
    start(c.program);
    switch (c.program) {
    case Program::QelMain: expectWhole(x, "Qelport"); break;
    case Program::Viewer:
        expectWhole(x, "[" + work() + "/pc/O0001.NC]");
        expectWhole(x, "Qelport");
        break;
    case Program::QelConf: expectWhole(x, "Qelport Setting"); break;
    case Program::Ethprobe: expectWhole(x, "Ethernet diagnosis"); break;
    case Program::Noxlog: {
        // The ring log to open first (the list's second); the window once it is chosen.
        expectWhole(x, "Open");
        test::XInput input(display->name());
        ASSERT_TRUE(input.ok());
        input.key("Down");
        input.key("Return");
        expectWhole(x, std::string(" - ") + nox::ringfile::kFileName);
        break;
    }
    }
    // Said once, at the start.
    const std::vector<std::string> said = boxes();
    EXPECT_EQ(said.size(), c.boxes.size()) << ::testing::PrintToString(said);
    for (std::size_t i = 0; i < said.size() && i < c.boxes.size(); ++i) {
        EXPECT_NE(said[i].find(c.boxes[i]), std::string::npos) << said[i];
        EXPECT_NE(said[i].find("Type mismatch"), std::string::npos) << said[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, XFramesTest,
    ::testing::Values(
        // Closed at 800x600 at (401,227) at a scale factor of 1.
        Case{"QelMain_scale2_closed_at_401_227", "1280x1024", "2", Program::QelMain,
             place("ComQelPosition", 401, 227, 800, 600)},
        Case{"QelMain_scale1_5_closed_at_401_227", "1600x1000", "1.5", Program::QelMain,
             place("ComQelPosition", 401, 227, 800, 600)},
        Case{"QelMain_scale2_first_start", "1600x1000", "2", Program::QelMain, ""},
        Case{"QelMain_scale1_5_larger_than_the_screen", "1600x1000", "1.5", Program::QelMain,
             place("ComQelPosition", 401, 227, 4000, 3000)},
        // Kept from a larger screen.
        Case{"QelMain_larger_than_the_screen", "1280x1024", "1", Program::QelMain,
             place("ComQelPosition", 401, 227, 4000, 3000)},
        Case{"QelMain_far_off_and_negative", "1280x1024", "1", Program::QelMain,
             place("ComQelPosition", 90000, -2000, 800, 600)},
        Case{"QelMain_size_not_a_number_text",
             "800x600",
             "1",
             Program::QelMain,
             place("ComQelPosition", "300", "300", "abc", "abc"),
             {kTypeMismatchMain}},
        Case{"QelMain_size_not_a_number_nan",
             "800x600",
             "1",
             Program::QelMain,
             place("ComQelPosition", "300", "300", "nan", "NaN"),
             {kTypeMismatchMain}},
        Case{"Viewer_larger_than_the_screen", "1280x1024", "1", Program::Viewer,
             place("ComViewerPosition", 500, 300, 4000, 3000)},
        Case{"Viewer_scale2_far_off_and_negative", "1600x1000", "2", Program::Viewer,
             place("ComViewerPosition", -2000, 90000, 600, 450)},
        Case{"Viewer_scale1_5_size_not_a_number",
             "1600x1000",
             "1.5",
             Program::Viewer,
             place("ComViewerPosition", "4500", "7500", "nan", "x"),
             {kTypeMismatchViewer}},
        Case{"QelConf_negative", "1280x1024", "1", Program::QelConf,
             place("ComQelConfPosition", "-30000", "-30000", "0", "0")},
        Case{"QelConf_scale2_far_off", "1600x1000", "2", Program::QelConf,
             place("ComQelConfPosition", "900000", "900000", "0", "0")},
        Case{"QelConf_scale1_5_first_start", "1600x1000", "1.5", Program::QelConf, ""},
        Case{"QelConf_place_not_a_number",
             "800x600",
             "1",
             Program::QelConf,
             place("ComQelConfPosition", "abc", "nan", "0", "0"),
             {kTypeMismatchConf}},
        Case{"Ethprobe_scale2", "1600x1000", "2", Program::Ethprobe, "", {}, true},
        Case{"Ethprobe_scale1_5", "1600x1000", "1.5", Program::Ethprobe, "", {}, true},
        Case{"noxlog_scale2_first_start", "1600x1000", "2", Program::Noxlog, ""},
        Case{"noxlog_scale1_5_first_start", "1600x1000", "1.5", Program::Noxlog, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::window::ui
