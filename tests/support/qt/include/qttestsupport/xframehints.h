#pragma once
// What a dialog form's window tells a window manager of its frame on a real X display
// (qttestsupport/xapp.h), as the server holds it: the Motif hints the program writes, and the
// actions the manager then allows.
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

class QWidget;

namespace qel::test {

// The title bar a form asks for: sizable (its least and largest sizes differ), with the
// control box (the window menu and the close box) or without.
struct DialogFrameWanted {
    bool sizable = false;
    bool controlBox = false;
};

// Shows the form and waits until the window manager has framed it and stated what it allows.
bool shownAndFramed(XInput& x, QWidget& form);

// Shows the form and checks, once the manager has framed it, that it asks for moving always,
// resizing only when sizable, closing only with the control box, never minimising or
// maximising, and decorations alike; and that the manager moves it and resizes it only when
// sizable.
::testing::AssertionResult framedAsWanted(XInput& x, QWidget& form, const DialogFrameWanted& wanted);

// A dialog of a program's and the frame it asks for: open makes it (the test keeps it) and
// gives it, or null when it did not open.
struct FrameCase {
    const char* form;
    std::function<QWidget*()> open;
    DialogFrameWanted wanted;
};

// Opens each case's form in turn and expects it framed as wanted (framedAsWanted); afterEach,
// when given, is called with the form still shown; then the form is hidden. A form that does
// not open, or a fatal failure in afterEach, ends the run.
void expectEachFramedAsWanted(XInput& x, const std::vector<FrameCase>& cases,
                              const std::function<void(const FrameCase&, QWidget&)>& afterEach = {});

}  // namespace qel::test
