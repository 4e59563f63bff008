#include "xsession.h"

#include <QTest>

// A test program whose display has no window manager says so at its build.
#ifndef QEL_X_WINDOW_MANAGER
#define QEL_X_WINDOW_MANAGER 1
#endif

namespace qel::window::ui {

void XSession::SetUp() {
    windowManager = QEL_X_WINDOW_MANAGER != 0;
    display = qel::test::XDisplay::start(windowManager, reason);
    if (!display) return;
    qputenv("DISPLAY", QByteArray::fromStdString(display->name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Nothing of the desktop's: no platform theme, no input method, no session bus (which
    // the platform would ask for its accessibility bus).
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("QT_IM_MODULE");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    static int argc = 1;
    static char name[] = "window_x_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    // A case's window closes; the next case's nested loops must still run.
    app->setQuitOnLastWindowClosed(false);
}

void XSession::TearDown() {
    delete app;
    app = nullptr;
    display.reset();
}

bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowExposed(&window, kXWaitMs) && QTest::qWaitForWindowActive(&window, kXWaitMs);
}

XSession* const xSession = static_cast<XSession*>(::testing::AddGlobalTestEnvironment(new XSession));

}  // namespace qel::window::ui
