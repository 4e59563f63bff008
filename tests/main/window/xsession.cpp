#include "xsession.h"

#include <QTest>

// A test program whose display has no window manager says so at its build.
#ifndef QEL_X_WINDOW_MANAGER
#define QEL_X_WINDOW_MANAGER 1
#endif

namespace qel::window::ui {

XSession::XSession() : XAppEnvironment("window_x_tests", QEL_X_WINDOW_MANAGER != 0) {}

bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowExposed(&window, kXWaitMs) && QTest::qWaitForWindowActive(&window, kXWaitMs);
}

XSession* const xSession = static_cast<XSession*>(::testing::AddGlobalTestEnvironment(new XSession));

}  // namespace qel::window::ui
