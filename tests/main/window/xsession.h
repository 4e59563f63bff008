#pragma once
// The X server and the application on it, for the whole test program: the window's X tests
// run on a display of their own, an X server with a window manager (or, in a program built
// with QEL_X_WINDOW_MANAGER=0, without one), given real input through the server
// (testsupport/xdisplay.h). Without them the tests are skipped with the reason.
#include "qttestsupport/xapp.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace qel::window::ui {

using qel::test::kXWaitMs;

struct XSession : qel::test::XAppEnvironment {
    XSession();
};
extern XSession* const xSession;

// Shows the window and makes it active on the display; false when it is not exposed and
// active within the bound.
bool showActive(QWidget& window);

}  // namespace qel::window::ui
