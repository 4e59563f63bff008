// The File menu: when its commands are offered, how it reaches the PC side's commands, and
// Exit; and the opening of the PC file dialog over the window's PC list, tree and clipboard.
#include "window/ui/frmqelmain.h"

#include "foundation/ui/uitext.h"

#include "treenodes.h"

#include "fileops/ui/frmfile.h"
#include "foundation/ui/ncprogui.h"

#include <QAction>
#include <QApplication>
#include <QTreeWidget>

namespace qel::window::ui {

using foundation::ui::str;

// What the PC file dialog reaches of the window besides the dialogs' services.
class FrmQelMain::PcSideOfWindow : public fileops::PcSide {
public:
    // The window holds this object in pcSide_ and hands it to each dialog it opens, so the plain
    // reference to the window stays valid for as long as it is used.
    explicit PcSideOfWindow(FrmQelMain& w) : w_(w) {}

    int lvwFileFocused() const override { return w_.lvwFile->focusedRow(); }
    // Empty when the tree has no current node. A node at the top comes back with an empty
    // parentKey, which is how the caller can tell it from a folder below.
    std::optional<foundation::DropTargetNode> tvwSourceSelected() const override {
        const QTreeWidgetItem* node = w_.tvwSource->currentItem();
        if (!node) return std::nullopt;
        foundation::DropTargetNode n;
        n.key = nodeKey(node);
        n.text = str(node->text(0));
        if (node->parent()) {
            n.parentKey = nodeKey(node->parent());
            // A node below the top always has a parent key, even an empty one.
            if (n.parentKey.empty()) n.parentKey.push_back('/');
        }
        return n;
    }
    bool removeSourceNode(const std::string& key) override {
        QTreeWidgetItem* node = foundation::ui::findNodeByKey(w_.tvwSource, key);
        if (!node) return false;
        // Deleting the item also takes it and its child items out of the tree, so a node pointer
        // kept from before this call must not be used afterwards.
        delete node;
        return true;
    }
    const foundation::ListBox& lstFile() const override { return w_.clipboard.pcNames; }
    void clearLstFile() override {
        w_.clipboard.pcNames.clear();
        w_.clipboard.pcFlags.clear();
    }

private:
    FrmQelMain& w_;
};

// Callers set gPcOpCode first, because it is recorded here before anything opens. A
// commandDialogs.frmFile hook then replaces the real dialog altogether. A dialog whose core has
// already unloaded during construction is not executed.
void FrmQelMain::Show_FrmFile() {
    frmFileCalls.push_back(session_.gPcOpCode);
    if (commandDialogs.frmFile) return commandDialogs.frmFile();
    if (!pcSide_) pcSide_ = std::make_unique<PcSideOfWindow>(*this);
    fileops::ui::FrmFile dialog(ctx_, session_, *services_, *pcSide_, *pcFs);
    if (dialog.core().unloaded()) return;
    dialog.exec();
}

void FrmQelMain::mnuFile_Click() {
    foundation::SessionState& s = session_;
    s.gDialogOffsetX = 0;
    s.gDialogOffsetY = 0;
    auto set = [this](std::initializer_list<int16_t> items, bool on) {
        for (int16_t i : items)
            if (QAction* a = menuItem("mnuFileSub", i)) a->setEnabled(on);
    };
    const QTreeWidgetItem* node = tvwSource->currentItem();
    // With no folder below the top selected, these commands go off at once. Item 31 is not in the
    // set, so Exit keeps its state.
    if (!node || !node->parent()) {
        set({4, 5, 6, 8, 9, 11, 12, 14}, false);
        return;
    }
    // Kind 0 means the selection commands go off. Otherwise they go on first and are narrowed:
    // kind 2 drops 11 and 12, and kind 3 drops 4 and 5 as well, leaving 8 and 9.
    const int32_t w = Get_ListSelectionKind(lvwFile);
    if (w != 0) {
        set({4, 5, 8, 9}, true);
        set({11}, s.gUpperFileListDblClick == 1);
        set({12}, s.gUpperFileListDblClick == 2);
        if (w == 2) set({11, 12}, false);
        if (w == 3) set({4, 5, 11, 12}, false);
    } else {
        set({4, 5, 8, 9, 11, 12}, false);
    }
    set({6}, clipboard.pcNames.count() > 0);
    set({14, 31}, true);
    // This must come last, since it takes back 6 and 14, which may just have been enabled above,
    // for any source other than these four.
    const int32_t kind = s.gSourceKind;
    if (kind != foundation::kSourceMachine && kind != foundation::kSourceMachineAdvanced &&
        kind != foundation::kSourceFtp && kind != foundation::kSourceMyComputer)
        set({6, 14}, false);
}

void FrmQelMain::mnuFileSub_Click(int16_t index) {
    auto closingStep = [this] {
        session_.gPcOpCode = 0;
        Refresh_PcSide(false);
    };
    switch (index) {
    case 4:
    case 5:
    case 11:
    case 12:
        mnuPcFileContextSub_Click(index);
        closingStep();
        break;
    case 6: {
        const QWidget* focus = QApplication::focusWidget();
        // The focus may sit on a child widget of the list, so descendants count too. Without focus
        // in the list, command 46 is sent in place of 6.
        const bool listActive = focus && (focus == lvwFile || lvwFile->isAncestorOf(focus));
        mnuPcFileContextSub_Click(listActive ? 6 : 46);
        break;
    }
    case 8:
        session_.gPcOpCode = 3;
        Show_FrmFile();
        closingStep();
        break;
    case 9:
    case 14: mnuPcFileContextSub_Click(index); break;
    case 31: close(); break;
    default: break;
    }
}

}  // namespace qel::window::ui
