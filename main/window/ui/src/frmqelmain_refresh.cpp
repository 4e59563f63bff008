// View > Refresh and F5: the trees and both lists rebuilt, keeping the source, the PC
// folder and, as far as it can, the CNC-side node.
#include "window/ftpconnection.h"
#include "window/sources.h"
#include "window/ui/frmqelmain.h"

#include "treenodes.h"

#include "lockscope.h"
#include "window/nccommands.h"

#include "comm/commlib.h"
#include "foundation/rterror.h"
#include "foundation/ui/ncprogui.h"
#include "trees/ui/cdtree.h"

#include <QComboBox>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace qel::window::ui {

namespace {

// The node of key; a key the tree does not hold stops the refresh.
QTreeWidgetItem* requireNode(QTreeWidget* tree, const std::string& key) {
    QTreeWidgetItem* node = foundation::ui::findNodeByKey(tree, key);
    if (!node) throw foundation::RtError(35601, "Element not found");
    return node;
}

}  // namespace

// The branch below the listed machine, out of the tree while F5 lists the machine anew. A
// refresh that finds the CNC silent can list nothing: the branch then goes back as it was,
// the user's node selected again, so the next refresh comes back there. Otherwise it is
// dropped with this object.
class FrmQelMain::KeptNcBranch {
public:
    KeptNcBranch(FrmQelMain& w, const std::string& machineKey) : w_(w), machineKey_(machineKey) {
        QTreeWidgetItem* machine = foundation::ui::findNodeByKey(w_.tvwFtp, machineKey_);
        if (!machine) return;
        if (const QTreeWidgetItem* current = w_.tvwFtp->currentItem()) placeKey_ = nodeKey(current);
        noteExpanded(machine);
        // Taken out as the fold takes it: the selection the machine's node gets is no click.
        const QScopedValueRollback<bool> folding(w_.collapsingNcTree_, true);
        children_ = machine->takeChildren();
        if (w_.clsFtpTree) w_.clsFtpTree->CancelNodeClick();
    }
    ~KeptNcBranch() { qDeleteAll(children_); }
    KeptNcBranch(const KeptNcBranch&) = delete;
    KeptNcBranch& operator=(const KeptNcBranch&) = delete;

    // In place of whatever the failed listing left below the machine.
    void restore() {
        QTreeWidgetItem* machine = foundation::ui::findNodeByKey(w_.tvwFtp, machineKey_);
        if (!machine || children_.isEmpty()) return;
        const QScopedValueRollback<bool> folding(w_.collapsingNcTree_, true);
        {
            // Opened again as they were, without listing them: no expansion is reported.
            const QSignalBlocker quiet(w_.tvwFtp);
            while (machine->childCount() > 0) delete machine->child(0);
            machine->addChildren(std::exchange(children_, {}));
            for (const std::string& key : expanded_)
                if (QTreeWidgetItem* node = foundation::ui::findNodeByKey(w_.tvwFtp, key))
                    node->setExpanded(true);
        }
        // The tree takes the node as its path, as for the fold; no click lists it.
        if (QTreeWidgetItem* place = foundation::ui::findNodeByKey(w_.tvwFtp, placeKey_))
            w_.tvwFtp->setCurrentItem(place);
        if (w_.clsFtpTree) w_.clsFtpTree->CancelNodeClick();
    }

private:
    void noteExpanded(const QTreeWidgetItem* node) {
        if (node->isExpanded()) expanded_.push_back(nodeKey(node));
        for (int i = 0; i < node->childCount(); ++i) noteExpanded(node->child(i));
    }

    FrmQelMain& w_;
    std::string machineKey_;
    std::string placeKey_;
    std::vector<std::string> expanded_;
    QList<QTreeWidgetItem*> children_;
};

// Walks the CNC-side tree down to the node of key, folder by folder, as far as the folders
// are still there; the nearest one left stays selected.
void FrmQelMain::reachNcNode(const std::string& key) {
    const std::string machine = MachineNodeKey(session_.gSourceNo);
    if (key.size() <= machine.size() || key.compare(0, machine.size(), machine) != 0) return;
    for (std::size_t end = key.find('/', machine.size()); end != std::string::npos;
         end = key.find('/', end + 1)) {
        const std::string prefix = key.substr(0, end + 1);
        if (!foundation::ui::findNodeByKey(tvwFtp, prefix)) return;
        clsFtpTree->Path(prefix);
    }
}

void FrmQelMain::refreshScreen() {
    LockScope lock(*this, lvwNcFile);
    std::unique_ptr<KeptNcBranch> kept;
    try {
        // The PC tree's top node is built anew by its refresh (a tree never built has none).
        clsDTree->FixedNodesNums(std::max(0, clsDTree->FixedNodesNums() - 1));
        delete foundation::ui::findNodeByKey(tvwSource, "MYCOMPUTER");
        lvwFile->clearItems();
        // The CNC-side node the refresh comes back to; folding the tree drops it.
        const QTreeWidgetItem* shown = tvwFtp->currentItem();
        const std::string shownKey = shown && shown->parent() ? nodeKey(shown) : std::string();
        kept = std::make_unique<KeptNcBranch>(*this, MachineNodeKey(session_.gSourceNo));
        Collapse_NcTree();
        clearNcList();
        clsDTree->Refresh();
        session_.gPcListChanged = true;
        Refresh_PcSide(false);
        session_.gPcListChanged = false;

        const bool connected = session_.gNcConnected || ftpConnected();
        if (connected && cmbSource->currentIndex() >= 0) {
            // The CNC side is listed anew: a node the tree cannot reach leaves it not read.
            NcCommands::Listing listing(*commands_);
            QTreeWidgetItem* selected = tvwFtp->currentItem();
            bool reselected = false;
            if (selected && !selected->parent()) {
                selected = requireNode(tvwFtp, std::to_string(session_.gSourceNo) + "/");
                selectQuietly(tvwFtp, selected);
                reselected = true;
            }
            const int32_t kind = session_.gConnKind;
            if (kind == 2 || (kind == 1 && session_.gCncFamily == "KR64e")) {
                if (reselected) clsFtpTree->Path(nodeKey(selected));
                // The data server's tree is built anew over a session logged on anew.
                if (kind == 2) ftp_->logOn(session_.gSourceNo);
                clsFtpTree->Refresh();
                if (!reselected) reachNcNode(shownKey);
            } else if (kind == 1 && session_.gMultiPathEnable && selected) {
                clsFtpTree->SetModeNormal();
                if (!session_.gDataFolderName.empty()) clsFtpTree->CreateDataFolder(selected);
                int32_t paths = 0;
                if (Get_Machine_Path(std::to_string(session_.gSourceNo), paths)) {
                    const std::string dataKey = nodeKey(selected) + session_.gDataFolderName + "/";
                    if (paths >= 2) {
                        clsFtpTree->CreatePath(selected, std::min(paths, 10));
                        selected = requireNode(tvwFtp, session_.gNcDataMode
                                                           ? dataKey
                                                           : nodeKey(selected) + std::to_string(session_.gPathNo) + "/");
                        selectQuietly(tvwFtp, selected);
                    } else if (session_.gNcDataMode) {
                        selected = requireNode(tvwFtp, dataKey);
                        selectQuietly(tvwFtp, selected);
                    }
                    clsFtpTree->DropHighlight(selected);
                }
            }
            Refresh_NcSide();
        }
    } catch (...) {
        reportNcError("ScreenRefresh");
    }
    if (const comm::QelCommLib* comm = transfer_.comm(); kept && comm && comm->linkLost())
        kept->restore();
    Set_PcStatusBar(true);
}

}  // namespace qel::window::ui
