// Ethprobe's dialogs' frames on a real X display with a window manager (an X server and
// openbox, started by the test): each dialog's window tells the manager, in the Motif hints
// the program writes on it, what its title bar and border have.
#include "window.h"

#include "ethdiag/ui/frmabout.h"
#include "ethdiag/ui/frmpmctest.h"

#include "qttestsupport/xapp.h"
#include "qttestsupport/xframehints.h"

#include <gtest/gtest.h>

#include <QAction>

#include <vector>

namespace qel::ethdiag::test {
namespace {

qel::test::XAppEnvironment* const xSession = static_cast<qel::test::XAppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new qel::test::XAppEnvironment("ethdiag_xframe_tests", true)));

class XFrameTest : public ProbeWindowTest {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        ProbeWindowTest::SetUp();
    }
};

// Each opened from the main window's menu, as the user opens it.
TEST_F(XFrameTest, EachDialogTellsTheManagerWhatItsFrameHas) {
    load();
    qel::test::XInput x(xSession->display->name());
    ASSERT_TRUE(x.ok());
    const std::vector<qel::test::FrameCase> cases = {
        {"version box",
         [&]() -> QWidget* {
             w->mnuHelpSub->trigger();
             return w->aboutBox();
         },
         {false, true}},
        {"PMC read test",
         [&]() -> QWidget* {
             w->mnuPMC->trigger();
             return w->pmcTest();
         },
         {false, false}},
    };
    qel::test::expectEachFramedAsWanted(x, cases);
}

}  // namespace
}  // namespace qel::ethdiag::test
