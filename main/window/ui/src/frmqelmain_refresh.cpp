// View > Refresh and F5: the trees and both lists rebuilt, keeping the source, the PC
// folder and, as far as it can, the CNC-side node.
#include "window/ui/frmqelmain.h"

#include "treenodes.h"

#include "ncsidelock.h"

#include "foundation/rterror.h"
#include "foundation/ui/ncprogui.h"
#include "trees/ui/cdtree.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>

namespace qel::window::ui {

namespace {

// The node of key; a key the tree does not hold stops the refresh.
QTreeWidgetItem* requireNode(QTreeWidget* tree, const std::string& key) {
    QTreeWidgetItem* node = foundation::ui::findNodeByKey(tree, key);
    if (!node) throw foundation::RtError(35601, "Element not found");
    return node;
}

}  // namespace

void FrmQelMain::ScreenRefresh() {
    NcSideLock lock(*this);
    try {
        // The PC tree's top node is built anew by its refresh (a tree never built has none).
        clsDTree->FixedNodesNums(std::max(0, clsDTree->FixedNodesNums() - 1));
        delete foundation::ui::findNodeByKey(tvwSource, "MYCOMPUTER");
        lvwFile->clearItems();
        Collapse_NcTree();
        clearNcList();
        clsDTree->Refresh();
        session_.gPcListChanged = true;
        Refresh_PcSide(false);
        session_.gPcListChanged = false;

        const bool connected = session_.gNcConnected || session_.gFtpConnected;
        if (connected && cmbSource->currentIndex() >= 0) {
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
                clsFtpTree->Refresh();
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
    Set_PcStatusBar(true);
}

}  // namespace qel::window::ui
