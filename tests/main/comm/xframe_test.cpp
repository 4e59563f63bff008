// The dialogs' frames on a real X display with a window manager (an X server and openbox,
// started by the test): each dialog's window tells the manager, in the Motif hints the
// program writes on it, that it moves, resizes only with a sizable border, and closes only
// with a control box, never minimises or maximises, and shows decorations alike; the manager
// takes moving and resizing from it. A close from the manager, which openbox still offers,
// acts as the dialog's Cancel. A picture of the CNC data dialog in its frame lands in the
// build's test-output folder.
#include "uifixture.h"

#include "comm/ui/frmcommdata.h"
#include "foundation/ui/forms.h"
#include "qttestsupport/xapp.h"
#include "testsupport/xdisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::comm::test {
namespace {

using qel::test::kXWaitMs;

// The display, its window manager and the application on it, for the whole program.
qel::test::XAppEnvironment* const xSession = static_cast<qel::test::XAppEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new qel::test::XAppEnvironment("comm_xframe_tests", true)));

// The Motif hints' bits.
constexpr uint32_t kFunctionsGiven = 1, kDecorationsGiven = 2;
constexpr uint32_t kResize = 2, kMove = 4, kClose = 32;
constexpr uint32_t kBorder = 2, kResizeHandle = 4, kTitle = 8, kMenu = 16;

struct Hints {
    uint32_t flags = 0, functions = 0, decorations = 0;
};

// What the X server holds of a window, read on a connection of the test's own.
class XRead {
public:
    explicit XRead(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~XRead() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }

    std::optional<Hints> hints(uint32_t window) {
        const xcb_atom_t type = atom("_MOTIF_WM_HINTS");
        const std::vector<uint32_t> v = values(window, type, type);
        if (v.size() < 3) return std::nullopt;
        return Hints{v[0], v[1], v[2]};
    }
    // The actions the window manager allows on the window, by name; empty before it manages it.
    std::set<std::string> allowedActions(uint32_t window) {
        std::set<std::string> out;
        for (uint32_t a : values(window, atom("_NET_WM_ALLOWED_ACTIONS"), XCB_ATOM_ATOM))
            out.insert(name(a));
        return out;
    }
    // The frame's margins (left, right, top, bottom) once the manager has framed the window.
    std::vector<uint32_t> frameExtents(uint32_t window) {
        return values(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    }

private:
    xcb_atom_t atom(const char* n) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(n)), n), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    std::string name(xcb_atom_t a) {
        xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr);
        std::string out =
            r ? std::string(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r)) : "";
        std::free(r);
        return out;
    }
    std::vector<uint32_t> values(uint32_t window, xcb_atom_t property, xcb_atom_t type) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, type, 0, 16), nullptr);
        std::vector<uint32_t> out;
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }

    xcb_connection_t* c_;
};

class XFrameTest : public UiTestOf<FakeCommTest> {
protected:
    void SetUp() override {
        if (!xSession->app) GTEST_SKIP() << "no X display: " << xSession->reason;
        UiTestOf<FakeCommTest>::SetUp();
        x = std::make_unique<XRead>(xSession->display->name());
        ASSERT_TRUE(x->ok());
        // The dialogs open over a main window, as in the program.
        owner.setGeometry(40, 30, 900, 700);
        mainWindow.owner = &owner;
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, kXWaitMs));
    }
    void TearDown() override {
        data.reset();
        mainWindow.owner = nullptr;
        UiTestOf<FakeCommTest>::TearDown();
    }

    void files(const std::vector<std::string>& names) {
        for (const std::string& n : names) qel::test::writeFile(pc + n, "#500=0.\n");
        session.gPcFolder = pc;
        FakeMainWindow::select(mainWindow.pcList, names);
    }
    // The CNC data dialog of an update of the selected files, over the KR64e data catalogue.
    ui::FrmCommData& openData() {
        session.gCncFamily = "KR64e";
        ctx->gConfMcn->McnInfo.ControlPath = 2;
        ctx->gCncDataCol =
            std::make_unique<foundation::clsCncDataCol>(prompt, foundation::Resource2_TextFn(*ctx));
        ctx->gCncDataCol->Set_CncDataCol(2, "KR64e");
        session.gCommOpCode = 1;
        data = std::make_unique<ui::FrmCommData>(*ctx, session, *comm, pump, mainWindow);
        return *data;
    }

    // Shows the dialog on the display and waits until the window manager has framed it and
    // stated what it allows.
    bool shownAndFramed(QWidget& w) {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w, kXWaitMs)) return false;
        const auto id = static_cast<uint32_t>(w.winId());
        return QTest::qWaitFor(
            [&] { return !x->allowedActions(id).empty() && x->frameExtents(id).size() == 4; }, kXWaitMs);
    }

    QWidget owner;
    std::unique_ptr<ui::FrmCommData> data;
    std::unique_ptr<XRead> x;
};

TEST_F(XFrameTest, EachDialogTellsTheManagerWhatItsFrameHas) {
    struct Case {
        const char* form;
        std::function<QWidget&()> open;
        bool sizable;
        bool controlBox;
    };
    std::unique_ptr<QWidget> other;
    const std::vector<Case> cases = {
        {"CNC data dialog",
         [&]() -> QWidget& {
             files({"MACRO.TXT"});
             return openData();
         },
         false, false},
        {"transfer dialog with its list",
         [&]() -> QWidget& {
             files({"O0001.nc", "O0002.nc"});
             return open(1, pump);
         },
         true, false},
        {"transfer dialog of a rename",
         [&]() -> QWidget& {
             FakeMainWindow::select(mainWindow.ncList, {"O0001"});
             return open(9, pump);
         },
         false, false},
        {"overwrite question",
         [&]() -> QWidget& {
             foundation::OverwriteInputs in;
             in.gMsgDestFile = pc + "O0001.nc";
             in.gMsgSrcFile = "O0001";
             other = std::make_unique<foundation::ui::FrmMsg>(*ctx, in, &owner);
             return *other;
         },
         false, false},
        {"version box",
         [&]() -> QWidget& {
             other = std::make_unique<foundation::ui::FrmAbout>(*ctx, &owner);
             return *other;
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        QWidget& w = c.open();
        ASSERT_TRUE(shownAndFramed(w));
        const auto id = static_cast<uint32_t>(w.winId());
        const std::optional<Hints> h = x->hints(id);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->flags, kFunctionsGiven | kDecorationsGiven);
        EXPECT_EQ(h->functions, kMove | (c.sizable ? kResize : 0) | (c.controlBox ? kClose : 0));
        EXPECT_EQ(h->decorations,
                  kBorder | kTitle | (c.sizable ? kResizeHandle : 0) | (c.controlBox ? kMenu : 0));
        // The manager moves every dialog and resizes only a sizable one. Openbox keeps its own
        // close, minimise and maximise whatever the hints say.
        const std::set<std::string> allowed = x->allowedActions(id);
        EXPECT_TRUE(allowed.count("_NET_WM_ACTION_MOVE"));
        EXPECT_EQ(allowed.count("_NET_WM_ACTION_RESIZE"), c.sizable ? 1u : 0u);
        if (std::string(c.form) == "CNC data dialog") {
            const std::vector<uint32_t> f = x->frameExtents(id);
            const QPoint at = w.mapToGlobal(QPoint(0, 0));
            QDir().mkpath(QStringLiteral(QEL_TEST_OUTPUT_DIR));
            QGuiApplication::primaryScreen()
                ->grabWindow(0, at.x() - static_cast<int>(f[0]), at.y() - static_cast<int>(f[2]),
                             w.width() + static_cast<int>(f[0] + f[1]),
                             w.height() + static_cast<int>(f[2] + f[3]))
                .save(QStringLiteral(QEL_TEST_OUTPUT_DIR "/x_frmCommData_frame.png"));
        }
        w.hide();
    }
}

TEST_F(XFrameTest, TheManagersCloseActsAsCancel) {
    files({"MACRO.TXT"});
    // The dialog's Cancel button, then the manager's close of the same dialog.
    ui::FrmCommData& byButton = openData();
    ASSERT_TRUE(shownAndFramed(byButton));
    byButton.cmdCAN->click();
    ASSERT_FALSE(byButton.isVisible());
    const int cancelled = byButton.result();

    ui::FrmCommData& d = openData();
    ASSERT_TRUE(shownAndFramed(d));
    qel::test::XInput input(xSession->display->name());
    ASSERT_TRUE(input.ok());
    input.closeByWindowManager(d.winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, kXWaitMs));
    EXPECT_EQ(d.result(), cancelled);
    EXPECT_TRUE(lib.calls.empty());
}

}  // namespace
}  // namespace qel::comm::test
