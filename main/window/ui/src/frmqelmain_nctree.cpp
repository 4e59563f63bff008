// The CNC-side tree: a chosen node lists a machine, a path, the data folder, a CNC-memory
// folder or a data-server folder; its keys, progress and expansion; and the listing events
// of the data server and the CNC-memory source that fill the CNC list.
#include "window/ui/frmqelmain.h"

#include "window/ftpconnection.h"

#include "treenodes.h"

#include "comm/ui/plaintext.h"

#include "lockscope.h"
#include "window/nccommands.h"

#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/ui/ncprogui.h"
#include "trees/ui/cdtree.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTreeView>
#include <QTreeWidget>

namespace qel::window::ui {

using comm::ui::qs;
using foundation::ui::str;

// The listing events of the data server and of the CNC-memory source, and the CNC-side
// tree's own events.
class FrmQelMain::NcListEvents : public trees::clsFtpClientEvents,
                                 public trees::clsSxEvents,
                                 public trees::ui::cDTreeEvents {
public:
    explicit NcListEvents(FrmQelMain& w) : w_(w) {}

    // ---- Both sources ----
    void BeginEnumFiles(int32_t& FileCnt) override {
        w_.clearNcList();
        if (FileCnt > 0) w_.Progress_Start(0, FileCnt);
    }
    void EndEnumFile(bool&) override { w_.Progress_End(); }

    // ---- The data server ----
    void EnumFile2(std::string& szFileName, int64_t& lFileSize, int32_t& Attr, std::string&, std::string& ftWrite,
                   std::string&) override {
        if (szFileName != "." && szFileName != "..") addFtpEntry(szFileName, lFileSize, Attr, ftWrite);
        advance();
    }

    // ---- The CNC-memory source ----
    void EnumFile2(int32_t& DirType, std::string& szFileName, std::string& szSize, int32_t& Attr,
                   std::string& szComment, std::string& szDate, std::string& szSelect) override {
        w_.Add_NcFileListSxEx(DirType, szFileName, szComment, szSize, szDate, Attr, szSelect);
        advance();
    }
    void EnumDrive(std::string& szDriveName) override {
        w_.Add_NcFileListSxEx(0, szDriveName, "", "", "", 0, "");
        advance();
    }

    // ---- The CNC-side tree ----
    void NodeClick(QTreeWidgetItem*& nodX) override { w_.clsFtpTree_NodeClick(nodX); }
    void KeyDownBeforeRefresh(int16_t& KeyCode, int16_t& Shift, bool& bRefresh) override {
        w_.clsFtpTree_KeyDownBeforeRefresh(KeyCode, Shift, bRefresh);
    }
    void ProgressBarStart(int32_t lMin, int32_t lMax) override { w_.Progress_Start(lMin, lMax); }
    void ProgressBarSet(int32_t lValue) override { w_.Progress_Set(lValue); }
    void ProgressBarEnd() override { w_.Progress_End(); }
    void Expand(std::string& strPath) override { w_.clsFtpTree_Expand(strPath); }

private:
    void advance() { w_.Progress_Set(w_.pbarMain->value() + 1); }

    void addFtpEntry(const std::string& name, int64_t size, int32_t attr, const std::string& written) {
        // A name that could leave its folder never becomes an item, a key or a path.
        if (!foundation::isPlainName(name)) {
            w_.logSkippedName(name);
            return;
        }
        FileListRow row;
        row.text = qs(name);
        row.sub[2] = qs(written);
        if (attr & 0x10) {
            row.sub[0] = qs(w_.text(149));
            row.tag = "DIR";
            const std::string key = NcFolderItemKey(str(w_.lvwNcFile->Tag()), name);
            if (w_.ncListedKeys_.take(key)) row.key = qs(key);
            else w_.logMain("CNC list: the folder key of \"" + name + "\" of " + w_.ncAddress() + " was listed twice");
            row.iconKey = qs(w_.strCloseIcon);
        } else {
            row.sub[0] = qs(w_.text(144));
            row.sub[1] = qs(FtpSizeText(size));
            row.iconKey = "NC_PROG";
        }
        w_.lvwNcFile->addItem(std::move(row));
    }

    FrmQelMain& w_;
};

trees::clsFtpClientEvents& FrmQelMain::ncFtpListEvents() { return *ncListEvents_; }
trees::clsSxEvents& FrmQelMain::ncSxListEvents() { return *ncListEvents_; }

void FrmQelMain::Attach_NcSideEvents() {
    if (!ncListEvents_) ncListEvents_ = std::make_shared<NcListEvents>(*this);
    if (clsFtpTree) clsFtpTree->addObserver(ncListEvents_.get());
}

// ---- A chosen node ----

void FrmQelMain::clsFtpTree_NodeClick(QTreeWidgetItem* nodX) {
    if (collapsingNcTree_) return;
    ncCommand([&] {
        // A disabled tree would hand its focus on to the CNC list, which would be painted for
        // that and again when the focus comes back; the focus returns to the tree at the end.
        if (tvwFtp->window()->focusWidget() == tvwFtp) tvwFtp->clearFocus();
        tvwFtp->setEnabled(false);
        {
            // The list a node fills is painted once, when the click is done.
            FileListView::PaintHold hold(lvwNcFile);
            clsFtpTree_NodeClick_New(nodX);
        }
        tvwFtp->setEnabled(true);
        tvwFtp->setFocus();
    });
}

void FrmQelMain::clsFtpTree_NodeClick_New(QTreeWidgetItem* nodX) {
    if (stopRequested_) return;
    session_.gNcDataMode = false;
    foundation::modNcProg_SetMcdAreaKind(session_, "");
    Lock_Screen(true);
    try {
        // A right or middle press never changes the source: the previous node comes back.
        const int16_t button = clsFtpTree ? clsFtpTree->MouseDownButton() : 0;
        if (button != 0 && button != 1) {
            if (QTreeWidgetItem* previous = clsFtpTree->TvwPreSelectedNode()) {
                selectQuietly(tvwFtp, previous);
                clsFtpTree->DropHighlight(previous);
            }
            Lock_Screen(false);
            return;
        }
        const QString sourceBefore = cmbSource->currentText();
        if (!nodX || !nodX->parent()) {
            Lock_Screen(false);
            return;
        }
        const QString nodeText = nodX->text(0);
        const std::string key = nodeKey(nodX);
        session_.gNcCurrentKey = key;
        const NcNodeChoice choice = ClassifyNcNode(true, nodeTag(nodX), key, session_.gConnKind,
                                                   session_.gDataFolderName, session_.gCncFamily);
        const bool connected = session_.gNcConnected || ftpConnected();
        switch (choice.kind) {
        case NcNodeKind::Machine: {
            // Choosing another machine drops the CNC-side clipboard.
            if (choice.number != session_.gSourceNo) {
                clipboard.ncNames.clear();
                clipboard.ncFlags.clear();
            }
            auto record = std::make_unique<foundation::clsConfIO_Mcn>();
            record->McnNo = choice.number;
            if (!ctx_.gConfIO) throw foundation::makeRtError(foundation::kErrInvalidArgument);
            if (const int32_t rc = readMachineRecord(*record); rc != 0)
                throw foundation::RtError(rc, "gConfIO.mGetMcnData Error=" + std::to_string(rc) + "\r\n" +
                                                  ctx_.gConfIO->pConfErrMsg());
            const std::string family = foundation::modNcProg_GetCncFamily(record->McnInfo.CncType);
            const std::string cncType = record->McnInfo.CncType;
            ctx_.gConfMcn = std::move(record);
            if (choice.number == session_.gSourceNo && connected) {
                if (session_.gConnKind == 1 && family == "KR64e") {
                    NcCommands::Listing listing(*commands_);
                    lvwNcFile->setTag(qs(key));
                    if (mclsSX) {
                        mclsSX->addObserver(&ncSxListEvents());
                        if (mclsSX->SetCurrentDrives()) commands_->listRead();
                    }
                    Set_NcStatusBar(cncType, "Marlo1ETHER", true);
                    Show_StatusMessage(11);
                } else if (session_.gConnKind == 1) {
                    Comm_ReadDirectory();
                } else if (session_.gConnKind == 2) {
                    List_FtpFolder(nodX, true);
                }
            } else {
                if (!session_.gMultiPathEnable || mResetPathNo || session_.gPathNo < 1) session_.gPathNo = 1;
                nodX->setExpanded(false);
                bool ok = true;
                Show_CheckMachineStatus(choice.number, ok);
                // The machine already selected but not connected is selected again.
                if (nodeText == sourceBefore) cmbSource->setCurrentIndex(-1);
                const int index = cmbSource->findText(nodeText, Qt::MatchExactly | Qt::MatchCaseSensitive);
                if (index >= 0 && index != cmbSource->currentIndex()) cmbSource->setCurrentIndex(index);
            }
            break;
        }
        case NcNodeKind::DataFolder:
            Comm_DataFolder();
            break;
        case NcNodeKind::Path:
            Change_PathNo(choice.number, false);
            break;
        case NcNodeKind::NcMemFolder:
            List_NcMemFolder(nodX);
            break;
        case NcNodeKind::FtpFolder:
            List_FtpFolder(nodX, false);
            break;
        default:
            break;
        }
        Pump_Events();
        if (session_.gNcConnected || ftpConnected()) Apply_FileSepBarPosition();
    } catch (...) {
        reportNcError("clsFtpTree_NodeClick_New");
    }
    Lock_Screen(false);
    mResetPathNo = true;
}

// The listed node's subfolders: an expanded node is read again, a node the tree no longer
// holds is walked to anew. Failures leave the tree as it is; the listing goes on.
void FrmQelMain::walkToNcNode(const std::string& key) {
    if (!clsFtpTree) return;
    try {
        QTreeWidgetItem* node = foundation::ui::findNodeByKey(tvwFtp, key);
        if (!node)
            clsFtpTree->Path(key);
        else if (node->isExpanded())
            clsFtpTree->Path2(key);
    } catch (const std::exception&) {
    }
}

void FrmQelMain::List_NcMemFolder(QTreeWidgetItem* node) {
    if (!node) {
        ctx_.prompt.show("clsSxTree_NodeClick : Node is nothing.", "", foundation::kPromptOk);
        return;
    }
    const std::string key = nodeKey(node);
    session_.gNcCurrentKey = key;
    LockScope lock(*this, lvwNcFile);
    NcCommands::Listing listing(*commands_);
    Show_StatusMessage(25);
    lvwNcFile->setSorted(false);
    const std::string cncPath = NcCncPathFromKey(key);
    foundation::modNcProg_SetMcdAreaKind(session_, cncPath);
    if (!Check_NcMemCard()) return;
    Set_NcListColumns();
    if (!gNodeClickByCode) {
        walkToNcNode(key);
        lvwNcFile->setTag(qs(key));
    }
    if (mclsSX) {
        mclsSX->addObserver(&ncSxListEvents());
        if (mclsSX->EnumFile2(cncPath, session_.gDirBSizeUnit, 1, 19)) commands_->listRead();
    }
    selectQuietly(tvwFtp, foundation::ui::findNodeByKey(tvwFtp, key));
    Set_NcStatusBar(session_.gCncType, "Marlo1ETHER", true);
    lvwNcFile->setSorted(true);
    lvwNcFile->setSorted(false);
    Sort_ListView(lvwNcFile, lvwNcFile->SortOrder() == 0 ? "DIR" : "");
    Show_StatusMessage(11);
    lvwNcFile->selectionModel()->clearSelection();
    lvwNcFile->update();
}

void FrmQelMain::List_FtpFolder(QTreeWidgetItem* node, bool bRoot) {
    if (!node) return;
    // The data-server node of a CNC that has none is not listed.
    if (nodeTag(node) == "NODE_FIXED_DS") {
        clearNcList();
        return;
    }
    const std::string key = nodeKey(node);
    std::string folder = bRoot ? (clsFtpTree ? clsFtpTree->FtpRootDir() : std::string("/"))
                               : FtpServerFolder(key, session_.gFtpRootDir);
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    session_.gNcCurrentKey = key;
    LockScope lock(*this, lvwNcFile);
    // A folder that cannot be listed keeps nothing of the one listed before.
    NcCommands::Listing listing(*commands_);
    Show_StatusMessage(25);
    lvwNcFile->setSorted(false);
    trees::clsFtpClient* client = Comm_Ftp_IsOpen(true) == 1 ? ftp_->client() : nullptr;
    if (client) {
        Set_NcListColumns();
        // A login made afresh rebuilds the tree below the machine and takes the node with
        // it: from here on only the key counts.
        node = nullptr;
        walkToNcNode(key);
        lvwNcFile->setTag(qs(key));
        client->addObserver(&ncFtpListEvents());
        if (client->SetCurrentFiles(folder)) commands_->listRead();
        selectQuietly(tvwFtp, foundation::ui::findNodeByKey(tvwFtp, key));
        if (session_.gSourceNo >= 1) Set_NcStatusBar(session_.gCncType, text(152), true);
        lvwNcFile->setSorted(true);
        lvwNcFile->setSorted(false);
        Sort_ListView(lvwNcFile, lvwNcFile->SortOrder() == 0 ? "DIR" : "");
    } else {
        tvwFtp->setProperty("Tag", QString());
    }
    Show_StatusMessage(11);
    lvwNcFile->selectionModel()->clearSelection();
    lvwNcFile->update();
}

// ---- Keys and expansion ----

void FrmQelMain::clsFtpTree_KeyDownBeforeRefresh(int16_t& KeyCode, int16_t& Shift, bool& bRefresh) {
    bRefresh = true;
    session_.gDialogOffsetX = 0;
    session_.gDialogOffsetY = 0;
    if (KeyCode == 116 && Shift == 0) {
        // F5 refreshes the whole window, never the tree by itself.
        bRefresh = false;
        ScreenRefresh();
    } else if (KeyCode == 86 && Shift == 2) {
        QTreeWidgetItem* node = tvwFtp->currentItem();
        if (!node || !node->parent()) return;
        session_.gDropTargetItem =
            foundation::DropTargetNode{nodeKey(node), nodeKey(node->parent()), str(node->text(0))};
        if (clipboard.ncNames.count() == 0) return;
        if (!NcPasteOnNodeAllowed(true, session_.gConnKind, session_.gCncFamily, nodeKey(node))) return;
        mnuNcFileContextSub_Click(46);
    }
}

// An opened branch is only listed in the tree: the list and the folder its commands act on
// stay where they were.
void FrmQelMain::clsFtpTree_Expand(const std::string&) {
    lvwNcFile->setSorted(true);
    lvwNcFile->setSorted(false);
    Sort_ListView(lvwNcFile, lvwNcFile->SortOrder() == 0 ? "DIR" : "");
}

}  // namespace qel::window::ui
