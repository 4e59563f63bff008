/*
 * Shows dialogs under a window manager and compares the frame hints and allowed actions read back
 * from the X server with what each case wants. expectEachFramedAsWanted opens the cases one after
 * another and hands each form to framedAsWanted, which first waits in shownAndFramed until the
 * manager has dealt with the window. The properties are read through the XInput passed in, by the
 * form's native window id.
 */
#include "qttestsupport/xframehints.h"

#include "qttestsupport/xapp.h"

#include <QTest>
#include <QWidget>

namespace qel::test {
namespace {

// The Motif hints' bits.
constexpr unsigned long kFunctionsGiven = 1, kDecorationsGiven = 2;
constexpr unsigned long kResize = 2, kMove = 4, kClose = 32;
constexpr unsigned long kBorder = 2, kResizeHandle = 4, kTitle = 8, kMenu = 16;

}  // namespace

bool shownAndFramed(XInput& x, QWidget& form) {
    form.show();
    if (!QTest::qWaitForWindowExposed(&form, kXWaitMs)) return false;
    const unsigned long id = form.winId();
    // Exposed does not mean managed: the manager sets these two properties in its own time, so
    // both are polled for, the extents as four widths.
    return QTest::qWaitFor(
        [&] {
            return !x.property(id, "_NET_WM_ALLOWED_ACTIONS").empty() &&
                   x.property(id, "_NET_FRAME_EXTENTS").size() == 4;
        },
        kXWaitMs);
}

::testing::AssertionResult framedAsWanted(XInput& x, QWidget& form, const DialogFrameWanted& wanted) {
    if (!shownAndFramed(x, form)) return ::testing::AssertionFailure() << "never framed";
    const unsigned long id = form.winId();
    const std::vector<unsigned long> hints = x.property(id, "_MOTIF_WM_HINTS");
    if (hints.size() < 3) return ::testing::AssertionFailure() << "no Motif hints";
    // Sizable with a control box gives 4 | 2 | 32 = 38 here and 2 | 8 | 4 | 16 = 30 for the
    // decorations; with neither they are 4 and 10.
    const unsigned long functions =
        kMove | (wanted.sizable ? kResize : 0) | (wanted.controlBox ? kClose : 0);
    const unsigned long decorations =
        kBorder | kTitle | (wanted.sizable ? kResizeHandle : 0) | (wanted.controlBox ? kMenu : 0);
    ::testing::AssertionResult out = ::testing::AssertionSuccess();
    // The old message is streamed into the new failure before out is replaced, so a mismatch is
    // added to those found before it.
    auto fault = [&](const std::string& what, unsigned long is, unsigned long want) {
        out = ::testing::AssertionFailure()
              << out.message() << what << " " << is << " (not " << want << "); ";
    };
    if (hints[0] != (kFunctionsGiven | kDecorationsGiven))
        fault("flags", hints[0], kFunctionsGiven | kDecorationsGiven);
    if (hints[1] != functions) fault("functions", hints[1], functions);
    if (hints[2] != decorations) fault("decorations", hints[2], decorations);
    // The manager moves every dialog and resizes only a sizable one. Openbox keeps its own
    // close, minimise and maximise whatever the hints say.
    const std::set<std::string> allowed = x.atomNames(x.property(id, "_NET_WM_ALLOWED_ACTIONS"));
    if (!allowed.count("_NET_WM_ACTION_MOVE")) fault("allowed move", 0, 1);
    if (allowed.count("_NET_WM_ACTION_RESIZE") != (wanted.sizable ? 1u : 0u))
        fault("allowed resize", allowed.count("_NET_WM_ACTION_RESIZE"), wanted.sizable);
    return out;
}

void expectEachFramedAsWanted(XInput& x, const std::vector<FrameCase>& cases,
                              const std::function<void(const FrameCase&, QWidget&)>& afterEach) {
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.form);
        QWidget* form = c.open();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(framedAsWanted(x, *form, c.wanted));
        if (afterEach) {
            afterEach(c, *form);
            // A fatal failure inside afterEach only leaves that callback, so the loop has to look
            // for it itself.
            if (::testing::Test::HasFatalFailure()) return;
        }
        form->hide();
    }
}

}  // namespace qel::test
