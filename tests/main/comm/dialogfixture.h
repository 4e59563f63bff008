#pragma once
// The transfer dialog's core under test: a window in memory with a fixed text metric (100
// twips per character, 240 per line), the scripted transfer library, a main window in
// memory, a scripted overwrite dialog and the scripted responder.
#include "comm/frmcommcore.h"
#include "comm/frmresultviewcore.h"

#include "commtest/commfixture.h"
#include "commtest/fakemainwindow.h"

#include "foundation/ncoverwrite.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qel::comm::test {

// A control or a form in twips; a form measures 100 twips per character and 240 per line.
class FakeItem : public foundation::LayoutItem {
public:
    explicit FakeItem(foundation::LayoutKind kind = foundation::LayoutKind::Other) : kind_(kind) {}

    double left() const override { return l; }
    double top() const override { return t; }
    double width() const override { return w; }
    double height() const override { return h; }
    void setLeft(double v) override { l = v; }
    void setTop(double v) override { t = v; }
    void setWidth(double v) override { w = v; }
    void setHeight(double v) override { h = v; }
    foundation::LayoutKind kind() const override { return kind_; }
    std::string caption() const override { return captionText; }
    foundation::TextExtent measure(const std::string& text) const override;

    double l = 0, t = 0, w = 0, h = 0;
    std::string captionText;

private:
    foundation::LayoutKind kind_;
};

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

// The overwrite dialog: answers from a script (Cancel when it runs out), inputs recorded.
class ScriptedOverwrite : public foundation::OverwriteDialog {
public:
    int32_t show(const foundation::OverwriteInputs& inputs) override {
        shown.push_back(inputs);
        if (answers.empty()) return 2;
        const int32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<int32_t> answers;
    std::vector<foundation::OverwriteInputs> shown;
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
