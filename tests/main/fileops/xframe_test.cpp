// The PC-side dialogs' frames on a real X display with a window manager (an X server and
// openbox, started by the test): each dialog's window tells the manager, in the Motif hints
// the program writes on it, what its title bar and border have.
#include "fileops/ui/frmfile.h"
#include "fileops/ui/frmoption.h"
#include "fileops/ui/frmpath.h"

#include "filefixture.h"

#include "qttestsupport/xapp.h"
#include "qttestsupport/xframehints.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <vector>

namespace qel::fileops::test {
namespace {

qel::test::XAppEnvironment* const xSession = static_cast<qel::test::XAppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new qel::test::XAppEnvironment("fileops_xframe_tests", true)));

class XFrameTest : public FileTest {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        FileTest::SetUp();
        x = std::make_unique<qel::test::XInput>(xSession->display->name());
        ASSERT_TRUE(x->ok());
        owner.setGeometry(40, 30, 900, 700);
        mainWindow.owner = &owner;
        owner.show();
    }
    void TearDown() override {
        form.reset();
        mainWindow.owner = nullptr;
        FileTest::TearDown();
    }

    QWidget owner;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<qel::test::XInput> x;
};

TEST_F(XFrameTest, EachDialogTellsTheManagerWhatItsFrameHas) {
    file(pc + "a.nc");
    listFolder(pc, {"a.nc"});
    pcSide.focused = 0;
    PathDlgValues values;
    values.gPathDlgMode = kPathDlgFolder;
    // Each form kept by the test until the next one.
    auto kept = [&](QWidget* d) {
        form.reset(d);
        return d;
    };
    auto fileDialog = [&](int16_t op) -> QWidget* {
        session.gPcOpCode = op;
        return kept(new ui::FrmFile(*ctx, session, mainWindow, pcSide, fs));
    };
    const std::vector<qel::test::FrameCase> cases = {
        {"file dialog with its list", [&] { return fileDialog(kPcOpDelete); }, {true, false}},
        {"file dialog of a rename", [&] { return fileDialog(kPcOpRename); }, {false, false}},
        {"options",
         [&] {
             auto* d = new ui::FrmOption(*ctx, session, &owner, [] {}, {});
             d->Form_Load();
             return kept(d);
         },
         {false, false}},
        {"folder chooser",
         [&]() -> QWidget* {
             auto* d = new ui::FrmPath(*ctx, values, &owner, {}, pc, {"/", pc});
             const bool loaded = d->Form_Load();
             kept(d);
             return loaded ? d : nullptr;
         },
         {false, true}},
    };
    qel::test::expectEachFramedAsWanted(*x, cases);
}

}  // namespace
}  // namespace qel::fileops::test
