#pragma once
// The viewer's window under the offscreen platform, over a ring log the CNC library wrote,
// with scripted dialogs and boxes.
#include "foundation/promptservice.h"
#include "noxlog/commands.h"
#include "noxlog/logdialogs.h"
#include "noxlog/noxlogdoc.h"
#include "noxlog/texts.h"
#include "noxlog/ui/mainframe.h"
#include "noxlog/ui/noxlogview.h"
#include "ringfixture.h"
#include "qttestsupport/uiapp.h"

#include <QApplication>
#include <QTest>

#include <filesystem>

namespace noxlogtest {

// The one application object of the window tests, as the foundation's form tests make it.
using qel::test::WithApp;

inline void saveShot(QWidget* w, const std::string& name) {
    const std::string folder = QEL_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(w->grab().save(QString::fromStdString(folder + "/" + name + ".png"))) << name;
}

class ViewTest : private WithApp, public RingLogTest {
protected:
    void TearDown() override {
        frame.reset();
        doc.reset();
        RingLogTest::TearDown();
    }

    // The frame on NOXLIBETH.LOG (chosen in the Open dialog at start), shown and active.
    void openFrame() {
        doc = std::make_unique<qel::noxlog::CNoxlogDoc>([](std::chrono::milliseconds) {});
        dialogs.onOpen = [](int& index) {
            if (index < 0) index = 1;
            return true;
        };
        prompt.setProgramTitle(texts.text(qel::noxlog::kTextTitle));
        frame = std::make_unique<qel::noxlog::ui::CMainFrame>(*doc, dialogs, prompt, texts);
        frame->view()->OnInitialUpdate();
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        frame->view()->setFocus();
    }
    qel::noxlog::ui::CNoxlogView* view() const { return frame->view(); }
    bool enabled(int command) const { return frame->action(command)->isEnabled(); }
    // The record text (without its number) at a page position of the first page.
    std::string newest(int position) {
        qel::noxlog::CNoxlogDoc d;
        bool changed = false;
        EXPECT_EQ(d.ReadLogFile(&changed, nox::ringfile::kFileName), 0);
        d.GetAllRecords();
        return d.m_listAll.at(static_cast<std::size_t>(position));
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view(), Qt::Key(k), mods); }

    qel::foundation::ScriptedResponder prompt;
    qel::noxlog::ScriptedLogDialogs dialogs;
    qel::noxlog::LogTexts texts{1033};
    std::unique_ptr<qel::noxlog::CNoxlogDoc> doc;
    std::unique_ptr<qel::noxlog::ui::CMainFrame> frame;
};

}  // namespace noxlogtest
