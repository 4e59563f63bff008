// The test display itself: it is up only once its window manager takes windows.
#include "xsession.h"

#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace qel::window::ui {
namespace {

bool hasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    const bool has = reply && reply->type != XCB_NONE;
    std::free(reply);
    return has;
}

// The window manager names its check window early in its start, before it takes windows; a
// window mapped in between was never managed, and never shown. A window mapped the moment the
// display is up is managed.
TEST(XDisplayStart, AWindowMappedTheMomentTheDisplayIsUpIsManaged) {
    std::string reason;
    const std::unique_ptr<test::XDisplay> display = test::XDisplay::start(true, reason);
    if (!display && reason.find("is not installed") != std::string::npos) GTEST_SKIP() << reason;
    ASSERT_TRUE(display) << reason;
    xcb_connection_t* c = xcb_connect(display->name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, window);
    xcb_flush(c);
    static const char name[] = "WM_STATE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t state = atom ? atom->atom : 0;
    std::free(atom);
    // Managed: the window manager gives it its state.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kXWaitMs);
    bool managed = false;
    while (!(managed = hasProperty(c, window, state)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    xcb_disconnect(c);
    EXPECT_TRUE(managed);
}

}  // namespace
}  // namespace qel::window::ui
