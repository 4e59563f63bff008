#pragma once
// The transfer dialog's core under test: a window in memory with a fixed text metric (100
// twips per character, 240 per line), the scripted transfer library, a main window in
// memory, a scripted overwrite dialog and the scripted responder.
#include "comm/frmcommcore.h"
#include "comm/frmresultviewcore.h"

#include "commtest/commfixture.h"
#include "commtest/fakelayoutitem.h"
#include "commtest/fakemainwindow.h"

#include "foundation/ncoverwrite.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qel::comm::test {

using FakeItem = FakeLayoutItem;

// The dialog's window in memory.
class FakeCommView : public FrmCommView {
public:
    FakeCommView();

    struct Control {
        std::string caption;
        std::string toolTip;
        bool visible = true;
        bool enabled = true;
        bool checked = false;
        std::string text;
        std::unique_ptr<FakeItem> item;
    };

    void setCaption(CommControl c, const std::string& text) override;
    std::string caption(CommControl c) const override { return at(c).caption; }
    void setToolTip(CommControl c, const std::string& text) override { at(c).toolTip = text; }
    void setVisible(CommControl c, bool visible) override { at(c).visible = visible; }
    bool isVisible(CommControl c) const override { return at(c).visible; }
    void setEnabled(CommControl c, bool enabled) override { at(c).enabled = enabled; }
    bool isEnabled(CommControl c) const override { return at(c).enabled; }
    bool isChecked(CommControl c) const override { return at(c).checked; }
    void setChecked(CommControl c, bool checked) override { at(c).checked = checked; }
    std::string text(CommControl c) const override { return at(c).text; }
    void setText(CommControl c, const std::string& text) override;
    void selectAllText(CommControl c) override { selectedAll.push_back(c); }
    foundation::ListBox& lstSource() override { return list; }
    void selectSourceLine(int index) override { selectedLines.push_back(index); }
    void addPathEntry(const std::string& text) override { paths.push_back(text); }
    int pathIndex() const override { return pathSelected; }
    void setPathIndex(int index) override { pathSelected = index; }
    void setStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void setWaitCursor(bool on) override { waitCursor = on; }
    foundation::LayoutItem& item(CommControl c) override { return *at(c).item; }
    bool isShown() const override { return shown; }
    void closeDialog() override { ++closed; }
    void showResultView() override;

    Control& at(CommControl c) { return controls[c]; }
    const Control& at(CommControl c) const { return controls.at(c); }
    FakeItem& fake(CommControl c) { return *controls[c].item; }

    mutable std::map<CommControl, Control> controls;
    foundation::MemoryListBox list;
    std::vector<int> selectedLines;
    std::vector<CommControl> selectedAll;
    std::vector<std::string> paths;
    int pathSelected = -1;
    std::vector<std::string> statusTexts;
    bool waitCursor = false;
    bool shown = false;
    int closed = 0;
    // The session's result inputs at each result view, and what to run while it is open.
    struct ResultShown {
        int32_t kind;
        std::string file;
        std::string folder;
        int32_t options;
    };
    std::vector<ResultShown> results;
    foundation::SessionState* session = nullptr;
    std::function<void()> whileResultShown;
    // Called when txtDestination's text changes.
    std::function<void()> onDestinationChange;
};

class DialogTest : public FakeCommTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh window for the next load.
    void resetView() {
        view = FakeCommView();
        view.session = &session;
    }
    // The core over the fake window (not loaded).
    FrmCommCore& makeCore();
    // The core, loaded for the operation code.
    FrmCommCore& load(int32_t opCode);
    // A program-memory machine (family KR41e) or a folder-memory one (KR64e).
    void programMachine();
    void folderMachine();
    // A PC file in the work folder.
    std::string pcFile(const std::string& name, const std::string& contents = "%\nO1\nM30\n%\n");

    const foundation::ScriptedResponder::Request& lastBox() const { return prompt.requests().back(); }
    bool boxShown(const std::string& text) const;

    FakeMainWindow mainWindow;
    FakeCommView view;
    ScriptedOverwrite overwrite;
    std::unique_ptr<FrmCommCore> core;
    std::string pc;  // a PC folder, ending in "/"
};

}  // namespace qel::comm::test
