// QelConf's dialogs' frames on a real X display with a window manager (an X server and
// openbox, started by the test): each dialog's window tells the manager, in the Motif hints
// the program writes on it, what its title bar and border have.
#include "window.h"

#include "conftool/ui/frmabout.h"
#include "conftool/ui/frmbkuprstr.h"

#include "qttestsupport/xapp.h"
#include "qttestsupport/xframehints.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel::conftool::test {
namespace {

qel::test::XAppEnvironment* const xSession = static_cast<qel::test::XAppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new qel::test::XAppEnvironment("conftool_xframe_tests", true)));

class XFrameTest : public ConfWindowTest {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        ConfWindowTest::SetUp();
    }
    void TearDown() override {
        other.reset();
        ConfWindowTest::TearDown();
    }
    std::unique_ptr<QWidget> other;
};

TEST_F(XFrameTest, EachDialogTellsTheManagerWhatItsFrameHas) {
    configure("[McnInfo_001]\nMcnName=Mill\n");
    ASSERT_TRUE(start());
    qel::test::XInput x(xSession->display->name());
    ASSERT_TRUE(x.ok());
    const std::vector<qel::test::FrameCase> cases = {
        {"folder picker",
         [&]() -> QWidget* {
             picker->LoadResource(*ctx->gResource, *ctx);
             picker->pDisplayFolder(work());
             return picker.get();
         },
         {false, false}},
        {"backup and restore",
         [&]() -> QWidget* {
             other = std::make_unique<ui::FrmBkupRstr>(*ctx, nullptr, w.get());
             return other.get();
         },
         {false, false}},
        {"version box",
         [&]() -> QWidget* {
             other = std::make_unique<ui::FrmAbout>(*ctx, w.get());
             return other.get();
         },
         {false, true}},
    };
    qel::test::expectEachFramedAsWanted(x, cases);
}

}  // namespace
}  // namespace qel::conftool::test
