#include "qttestsupport/xapp.h"

#include <utility>

namespace qel::test {

XAppEnvironment::XAppEnvironment(std::string programName, bool withWindowManager, std::string screen)
    : windowManager(withWindowManager), name_(std::move(programName)), screen_(std::move(screen)) {
    argv_[0] = name_.data();
}

void XAppEnvironment::SetUp() {
    display = XDisplay::start(windowManager, reason, screen_);
    if (!display) return;
    qputenv("DISPLAY", QByteArray::fromStdString(display->name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Nothing of the desktop's: no platform theme, no input method, no session bus (which
    // the platform would ask for its accessibility bus).
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("QT_IM_MODULE");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    app = new QApplication(argc_, argv_);
    // A test's window closes; the next test's nested loops must still run.
    app->setQuitOnLastWindowClosed(false);
}

void XAppEnvironment::TearDown() {
    delete app;
    app = nullptr;
    display.reset();
}

}  // namespace qel::test
