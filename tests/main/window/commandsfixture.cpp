/*
 * Builds the environment for tests that drive the main window's commands. SetUp writes the message
 * files and a configuration to disk, start loads a window from them and swaps its command dialogs
 * for recording callbacks. A command run later then leaves its parameters in the recorder, where
 * the test reads them.
 */
#include "commandsfixture.h"

#include "commtest/commfixture.h"
#include "platform/profile.h"

#include <QDir>
#include <QString>

#include <filesystem>

namespace qel::window::ui::test {

namespace fs = std::filesystem;

void DialogRecorder::attach(FrmQelMain& w) {
    foundation::SessionState& s = w.session();
    // The callbacks keep this recorder's address and read its flags when called, so a test may set
    // done or refreshNode after start. A call overwrites gCommDone even with false, but only ever
    // raises gRefreshNcNode.
    auto record = [this, &s](const char* name, int16_t op) {
        calls.push_back({name, op, s.gCommDest[0], s.gCommDest[1], s.gCommSourceKind});
        s.gCommDone = done;
        if (refreshNode) s.gRefreshNcNode = true;
    };
    w.commandDialogs.frmComm = [record, &s] { record("frmComm", s.gCommOpCode); };
    w.commandDialogs.frmCommData = [record, &s] { record("frmCommData", s.gCommOpCode); };
    w.commandDialogs.frmFile = [this, &s] {
        // With no drop target the destination is recorded as empty text; the done and refreshNode
        // flags play no part here.
        calls.push_back({"frmFile", s.gPcOpCode, s.gDropTargetItem ? s.gDropTargetItem->key : "", "", 0});
    };
}

void CommandsWindowTest::SetUp() {
    QelEnvTest::SetUp();
    dataFolder = appData() + "/Varda/Qelport";
    comm::test::installMessageFiles(dataFolder);
    fs::create_directories(dataFolder + "/Setting");
    appFolder = work() + "/app";
    fs::create_directories(appFolder + "/Log");
    // Counts=2 matches the two entries, 000 and 001; keep them in step when adding a type.
    qel::test::writeFile(dataFolder + "/Setting/QelConfig.txt",
                         "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                             "\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=2\n000=Other@OTHER@OTHER\n"
                             "001=Series 64e@KR64e@64e\n");
    profile::clearCache();
}

WindowSession& CommandsWindowTest::start(TransferStart* transfer) {
    run = transfer ? std::make_unique<WindowSession>(*transfer) : std::make_unique<WindowSession>();
    const int rc = run->load();
    // A load result of -1 means success here; on any other value the message prints the box texts.
    // EXPECT is used because ASSERT cannot return from a non-void function.
    EXPECT_EQ(rc, -1) << ::testing::PrintToString(boxTexts(run->prompt));
    // Cleared so that boxTexts later gives only what came after the load.
    run->prompt.clear();
    dialogs.attach(run->window);
    return *run;
}

void CommandsWindowTest::screenshot(QWidget* w, const std::string& name) {
    const QString dir = QStringLiteral(QEL_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + QString::fromStdString(name) + ".png");
}

void CommandsWindowTest::addRow(FileListView* list, const std::string& text, const std::string& key,
                                const std::string& tag, bool selected) {
    FileListRow row;
    row.text = QString::fromStdString(text);
    row.key = QString::fromStdString(key);
    row.tag = QString::fromStdString(tag);
    const int r = list->addItem(row);
    if (selected) {
        // Focus follows selection, so after several selected rows the last one added has it.
        list->setSelected(r, true);
        list->setFocusedRow(r);
    }
}

std::vector<std::string> CommandsWindowTest::boxTexts(const foundation::ScriptedResponder& prompt) {
    std::vector<std::string> out;
    for (const auto& r : prompt.requests()) out.push_back(r.text);
    return out;
}

}  // namespace qel::window::ui::test
