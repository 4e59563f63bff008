// The log viewer on each screen of the screen tests, started as the program starts: the
// window, 900x600 by design, and its dialogs come up whole.
#include "noxlog/commands.h"
#include "noxlog/ui/mainframe.h"
#include "noxlog/ui/noxlogapp.h"
#include "ringfixture.h"

#include "foundation/promptservice.h"
#include "qttestsupport/modalanswerer.h"
#include "qttestsupport/screenwatch.h"
#include "qttestsupport/uiapp.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

using namespace noxlogtest;
using namespace qel::noxlog;
using qel::test::closeModal;

class ScreenTest : private qel::test::WithApp, public RingLogTest {};

// The log the library wrote chosen in the Open dialog.
void chooseTheLog(QWidget* dialog) {
    if (auto* list = dialog->findChild<QListWidget*>()) list->setCurrentRow(1);
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->isDefault()) return b->click();
}

TEST_F(ScreenTest, TheWindowAndItsDialogsComeUpWhole) {
    writeRecords(20);
    qel::test::ScreenWatch watch(QStringLiteral(QEL_TEST_OUTPUT_DIR));
    qel::foundation::ScriptedResponder prompt;
    ui::CNoxlogApp app(prompt);
    // The log chosen at the start; then, once the window is up, the dialogs of its menu.
    qel::test::onModal("openLogDialog", chooseTheLog);
    QTimer up;
    QObject::connect(&up, &QTimer::timeout, [&up] {
        ui::CMainFrame* frame = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<ui::CMainFrame*>(w); f && f->isVisible()) frame = f;
        if (!frame || QApplication::activeModalWidget()) return;
        up.stop();
        closeModal("openLogDialog");
        frame->action(kCmdOpen)->trigger();
        closeModal("jumpDialog");
        frame->action(kCmdJump)->trigger();
        closeModal("pageSetDialog");
        frame->action(kCmdPageSetting)->trigger();
        closeModal("aboutBox");
        frame->action(kCmdAbout)->trigger();
        closeModal("findDialog");
        frame->action(kCmdFind)->trigger();
        frame->close();
    });
    up.start(20);
    EXPECT_EQ(app.Run({"noxlog"}), 0);
    for (const char* form : {"openLogDialog", "qel::noxlog::ui::CMainFrame", "jumpDialog",
                             "pageSetDialog", "aboutBox", "findDialog"})
        EXPECT_TRUE(watch.shown().contains(form))
            << form << " not shown: " << watch.shown().join(' ').toStdString();
    EXPECT_TRUE(watch.faults().isEmpty()) << watch.faults().join('\n').toStdString();
}

}  // namespace
