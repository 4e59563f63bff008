#pragma once
// The PC file dialog's core under test: a window in memory with a fixed text metric (100
// twips per character, 240 per line), the PC side of a main window in memory, a file system
// whose calls a test can make fail, a scripted overwrite dialog, the scripted responder and
// a PC folder of files in the test's work folder.
#include "fileops/frmfilecore.h"

#include "commtest/commfixture.h"
#include "commtest/fakelayoutitem.h"
#include "commtest/fakemainwindow.h"

#include "foundation/ncoverwrite.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::fileops::test {

using FakeItem = comm::test::FakeLayoutItem;

class FakeFileView : public FrmFileView {
public:
    FakeFileView();
    struct Control {
        std::string caption;
        std::string toolTip;
        bool visible = true;
        bool enabled = true;
        bool checked = false;
        std::string text;
        std::unique_ptr<FakeItem> item;
    };
    void setCaption(FileControl c, const std::string& text) override {
        at(c).caption = text;
        at(c).item->captionText = text;
    }
    std::string caption(FileControl c) const override { return at(c).caption; }
    void setToolTip(FileControl c, const std::string& text) override { at(c).toolTip = text; }
    void setVisible(FileControl c, bool visible) override { at(c).visible = visible; }
    bool isVisible(FileControl c) const override { return at(c).visible; }
    void setEnabled(FileControl c, bool enabled) override { at(c).enabled = enabled; }
    bool isEnabled(FileControl c) const override { return at(c).enabled; }
    void setChecked(FileControl c, bool checked) override { at(c).checked = checked; }
    bool isChecked(FileControl c) const override { return at(c).checked; }
    std::string text(FileControl c) const override { return at(c).text; }
    void setText(FileControl c, const std::string& text) override { at(c).text = text; }
    void selectAllText(FileControl c) override { selectedAll.push_back(c); }
    foundation::ListBox& lstSource() override { return list; }
    void selectSourceLine(int index) override { selectedLines.push_back(index); }
    void setStatusText(const std::string& text) override { statusTexts.push_back(text); }
    foundation::LayoutItem& item(FileControl c) override { return *at(c).item; }
    bool isShown() const override { return shown; }
    void closeDialog() override { ++closed; }

    Control& at(FileControl c) { return controls[c]; }
    const Control& at(FileControl c) const { return controls.at(c); }
    FakeItem& fake(FileControl c) { return *controls[c].item; }

    mutable std::map<FileControl, Control> controls;
    foundation::MemoryListBox list;
    std::vector<int> selectedLines;
    std::vector<FileControl> selectedAll;
    std::vector<std::string> statusTexts;
    bool shown = false;
    int closed = 0;
};

class FakePcSide : public PcSide {
public:
    int lvwFileFocused() const override { return focused; }
    std::optional<foundation::DropTargetNode> tvwSourceSelected() const override { return treeSelected; }
    bool removeSourceNode(const std::string& key) override {
        if (treeNodes.erase(key) == 0) return false;
        removedNodes.push_back(key);
        return true;
    }
    const foundation::ListBox& lstFile() const override { return clipboard; }
    void clearLstFile() override { clipboard.clear(); }

    int focused = -1;
    std::optional<foundation::DropTargetNode> treeSelected;
    std::set<std::string> treeNodes;
    std::vector<std::string> removedNodes;
    foundation::MemoryListBox clipboard;
};

// The real file system with failures on demand, by path.
class FaultyFs : public PcFs {
public:
    int rename(const std::string& from, const std::string& to) override;
    int renameNoReplace(const std::string& from, const std::string& to) override;
    int unlink(const std::string& path) override;
    int mkdir(const std::string& path) override;
    int copyContents(const std::string& from, int fd) override;

    std::map<std::string, int> failRenameTo;   // destination path -> errno
    std::map<std::string, int> failUnlink;     // path -> errno
    std::map<std::string, int> failMkdir;
    std::set<std::string> failCopyMidway;      // source paths: half the bytes, then EIO
    // Runs before a rename that must not replace (a file can turn up here).
    std::function<void(const std::string& to)> beforeNoReplaceRename;
};

using comm::test::ScriptedOverwrite;

class FileTest : public comm::test::CommTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The core over a fresh window, loaded for the operation code.
    FrmFileCore& load(int16_t opCode);
    // Selects the named items of the PC list showing folder (names ending in "/" are folders).
    void listFolder(const std::string& folder, const std::vector<std::string>& selected);
    void file(const std::string& path, const std::string& contents = "O1\nM30\n");
    std::string read(const std::string& path) const;
    bool exists(const std::string& path) const;
    // The texts of the boxes shown, in order.
    std::vector<std::string> boxTexts() const;
    std::vector<std::string> boxTitles() const;
    std::string text(int32_t n) { return foundation::Resource2_GetResString(*ctx, n); }
    // Entries of a folder, "." names included.
    std::vector<std::string> entries(const std::string& folder) const;

    comm::test::FakeMainWindow mainWindow;
    FakePcSide pcSide;
    FaultyFs fs;
    ScriptedOverwrite overwrite;
    comm::test::ScriptedEventPump pump;
    std::unique_ptr<FakeFileView> view;
    std::unique_ptr<FrmFileCore> core;
    std::string pc;   // a PC folder, ending in "/"
    std::string dst;  // another one
};

}  // namespace qel::fileops::test
