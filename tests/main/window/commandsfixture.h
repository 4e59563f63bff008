#pragma once
// The main window loaded in this process for the command tests, with the dialogs of the
// commands replaced by a recorder where only the communication parameters matter.
#include "windowsession.h"

#include "qttestsupport/uiapp.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::window::ui::test {

// What the dialogs saw of the communication parameters when they opened.
struct DialogCall {
    std::string dialog;  // "frmComm", "frmCommData", "frmFile", "frmView"
    int16_t op = 0;      // gCommOpCode, or gPcOpCode for frmFile
    std::string dest;
    std::string ext;
    int16_t sourceKind = 0;
};

// Stands in for the command dialogs; each call can report a change (gCommDone) and a new
// folder (gRefreshNcNode), as the dialogs do.
struct DialogRecorder {
    void attach(FrmQelMain& w);
    std::vector<DialogCall> calls;
    bool done = false;
    bool refreshNode = false;
};

class CommandsWindowTest : private qel::test::WithApp, public qel::test::QelEnvTest {
protected:
    void SetUp() override;
    // A loaded window (asserts the load).
    WindowSession& start(TransferStart* transfer = nullptr);
    void screenshot(QWidget* w, const std::string& name);

    // Rows of a list: text, key and tag ("DIR" for a folder).
    static void addRow(FileListView* list, const std::string& text, const std::string& key,
                       const std::string& tag = "", bool selected = false);
    static std::vector<std::string> boxTexts(const foundation::ScriptedResponder& prompt);

    std::string dataFolder;
    std::string appFolder;
    std::unique_ptr<WindowSession> run;
    DialogRecorder dialogs;
};

}  // namespace qel::window::ui::test
