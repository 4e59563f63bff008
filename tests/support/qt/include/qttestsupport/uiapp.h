#pragma once
// The one application object of a Qt test program, under the offscreen platform.
#include <QApplication>

namespace qel::test {

// Another test file of the same program may have made it already.
inline QApplication& uiApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    static int argc = 1;
    static char name[] = "qel_ui_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: input devices made by key events outlive a static application.
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// A fixture base made before any widget member, so the application exists first.
struct WithApp {
    WithApp() { uiApp(); }
};

}  // namespace qel::test
