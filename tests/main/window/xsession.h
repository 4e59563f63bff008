#pragma once
// The X server and the application on it, for the whole test program: the window's X tests
// run on a display of their own, an X server with a window manager (or, in a program built
// with QEL_X_WINDOW_MANAGER=0, without one), given real input through the server
// (testsupport/xdisplay.h). Without them the tests are skipped with the reason.
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>

namespace qel::window::ui {

// The bound of a wait on the X server and its window manager: a loaded machine (a CI run with
// every test at once) can take seconds to map and show a window.
constexpr int kXWaitMs = 30000;

// The application goes before its server does.
struct XSession : ::testing::Environment {
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<qel::test::XDisplay> display;
    std::string reason;
    bool windowManager = true;
    QApplication* app = nullptr;
};
extern XSession* const xSession;

// Shows the window and makes it active on the display; false when it is not exposed and
// active within the bound.
bool showActive(QWidget& window);

}  // namespace qel::window::ui
