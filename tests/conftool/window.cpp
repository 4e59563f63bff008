/*
 * Brings the configuration window up inside the test process and takes it down again, so that
 * tests drive real widgets against scripted answers. Start-up goes from context and instance guard
 * through comMain_Main to the window and its load, and stops at the first step that fails.
 * TearDown works backwards, because the window was built on the context and the picker. Between
 * the two, helpers drain the recorded boxes and move the focus.
 */
#include "window.h"

#include "conftool/versionlist.h"

#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTest>

namespace qel::conftool::test {

bool ConfWindowTest::start(const std::string& commandLine, foundation::ConfIOExportSource* source,
                           const ui::FrmMainHooks& hooks) {
    ctx = std::make_unique<ConfContext>(prompt);
    ConfStartEnv env;
    guard =
        std::make_unique<foundation::InstanceGuard>(qel::test::instanceScope(), qel::test::lockRoots());
    env.guard = guard.get();
    env.processRoot = qel::test::processRoot();
    env.ownName = kConfProgramName;
    env.commandLine = commandLine;
    env.confSource = source;
    env.createPicker = [this] { picker = std::make_unique<ui::FrmSelectFolder>(*ctx); };
    env.createVersionList = [this] { comMain_CreateVersionList(*ctx); };
    if (!comMain_Main(*ctx, env)) return false;
    w = std::make_unique<ui::FrmMain>(*ctx, picker.get(), hooks);
    if (!w->Form_Load()) return false;
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    QApplication::processEvents();
    return true;
}

void ConfWindowTest::TearDown() {
    // A test may have ended the window itself; unloaded() keeps the unload from running twice.
    if (w && !w->unloaded()) w->frmMain_UnloadForms();
    w.reset();
    picker.reset();
    if (ctx) comMain_TerminateApp(*ctx);
    ctx.reset();
    guard.reset();
    ConfEnvTest::TearDown();
}

std::vector<std::string> ConfWindowTest::boxes() {
    std::vector<std::string> out;
    for (const auto& r : prompt.requests()) out.push_back(r.text);
    prompt.clear();
    return out;
}

void ConfWindowTest::leave(QWidget* box, QWidget* next) {
    box->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    next->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // The second pass serves events posted during the first, such as a focus handed back.
    QApplication::processEvents();
}

// Machine numbers start at 1 and rows at 0: machine 200 is row 199.
void ConfWindowTest::selectMachine(int mcnNo) { w->cmbMcnNo->setCurrentIndex(mcnNo - 1); }

void ConfWindowTest::screenshot(QWidget* widget, const std::string& name) {
    QDir().mkpath(QEL_TEST_OUTPUT_DIR);
    widget->grab().save(QString::fromStdString(std::string(QEL_TEST_OUTPUT_DIR) + "/" + name + ".png"));
}

}  // namespace qel::conftool::test
