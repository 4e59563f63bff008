#pragma once
// The application of a Qt test program on a real X display of its own (testsupport/xdisplay.h),
// for the whole program: a gtest environment that starts the display before the first test and
// ends it after the last. Without a display the tests are skipped with the reason.
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>

namespace qel::test {

// The bound of a wait on the X server and its window manager: a loaded machine (a CI run with
// every test at once) can take seconds to map and show a window.
inline constexpr int kXWaitMs = 30000;

// The application goes before its server does.
class XAppEnvironment : public ::testing::Environment {
public:
    // The application is named programName; the display has a window manager when asked, and one
    // screen of the given size ("WIDTHxHEIGHT").
    XAppEnvironment(std::string programName, bool withWindowManager, std::string screen = "1280x1024");
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<XDisplay> display;
    std::string reason;  // why there is no display
    const bool windowManager;
    QApplication* app = nullptr;  // null without a display

private:
    std::string name_;
    std::string screen_;
    int argc_ = 1;
    char* argv_[2] = {};
};

}  // namespace qel::test
