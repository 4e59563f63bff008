// The three folder trees' set-up, the data-server connection of the selected machine (open,
// test and revive, the login folder) and the folder tree of a folder-structured CNC memory.
#include "window/ftpconnection.h"
#include "window/nccommands.h"
#include "window/sources.h"
#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"
#include "treenodes.h"

#include "comm/commlib.h"
#include "comm/ui/qteventpump.h"
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/stopsignals.h"
#include "foundation/ui/ncprogui.h"
#include "trees/clsftpclient.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace qel::window::ui {

using comm::ui::qs;
using foundation::ui::str;

namespace {

}  // namespace

// ---- Set-up ----

void FrmQelMain::Setup_SourceTree() {
    clsDTree->TreeView(tvwSource);
    clsDTree->SetImageList(&imglstSources);
    clsDTree->ListView(lvwFile->currentView());
    clsDTree->ListViewValid(true);
    clsDTree->HitFlag(false);
    // Hidden and system folders are not listed.
    clsDTree->FileAttrInvalid(6);
    clsDTree->SetNodeClickTimer(tNodeClick, 1000);
    clsDTree->FixedNodesNums(0);
    clsDTree->DriveTreeTopNode("MYCOMPUTER");
    clsDTree->DriveTreeTopNodeText(text(134));
    std::string none;
    clsDTree->Create(nullptr, none, 0);
    connect(tNodeClick, &QTimer::timeout, this, [this] { tNodeClick_Timer(); });
}

void FrmQelMain::Setup_NcTree() {
    clsFtpTree->SetModeFtp();
    clsFtpTree->FtpIgnoreCase(true);
    clsFtpTree->TreeView(tvwFtp);
    clsFtpTree->SetImageList(&imglstSources);
    clsFtpTree->ListView(lvwNcFile->currentView());
    clsFtpTree->ListViewValid(true);
    clsFtpTree->HitFlag(false);
    clsFtpTree->SetNodeClickTimer(tNodeClick, 1000);
    if (session_.gFtpDispSpeed) clsFtpTree->CheckSubDirAtExpand(false);
    // A choice in the combo, or a selection set in code, runs the machine switch once; a
    // second choice of the entry already selected runs it again.
    connect(cmbSource, &QComboBox::currentIndexChanged, this, [this] {
        cmbSource_Click();
        // The box raises activated for the same choice right after this, in the same pass:
        // that is no second choice. Marked after the switch, whose own pumps run the queue.
        comboChanged_ = true;
        QTimer::singleShot(0, this, [this] { comboChanged_ = false; });
    });
    connect(cmbSource, &QComboBox::activated, this, [this] {
        if (!comboChanged_) cmbSource_Click();
    });
    Add_MachineListNode();
}

void FrmQelMain::Add_MachineListNode() {
    const int32_t n = clsFtpTree->FixedNodesNums();
    auto* node = new QTreeWidgetItem(tvwFtp);
    node->setText(0, qs(text(130)));
    node->setData(0, foundation::ui::kNodeKeyRole, QStringLiteral("MACHINE_LIST"));
    node->setData(0, foundation::ui::kNodeTagRole, QStringLiteral("NODE_FIXED"));
    node->setData(0, foundation::ui::kNodeImageRole, QStringLiteral("CONN_MCN"));
    node->setData(0, foundation::ui::kNodeSelectedImageRole, QStringLiteral("CONN_MCN"));
    node->setIcon(0, imglstSources.icon("CONN_MCN"));
    Get_MachineList();
    clsFtpTree->FixedNodesKey(n, "MACHINE_LIST");
    clsFtpTree->FixedNodesNums(n + 1);
}

void FrmQelMain::Setup_SxTree() {
    clsSxTree->SetModeSx2();
    clsSxTree->SetImageList(&imglstSources);
    clsSxTree->ListView(lvwNcFile->currentView());
    clsSxTree->ListViewValid(true);
    clsSxTree->HitFlag(false);
    clsSxTree->DriveTreeTopNode("//");
    clsSxTree->SetNodeClickTimer(tNodeClick, 1000);
    if (session_.gNcDispSpeed) clsSxTree->CheckSubDirAtExpand(false);
}

// ---- Helpers ----

std::unique_ptr<FtpConnection> FrmQelMain::newFtpConnection() {
    FtpConnection::Env env(ctx_);
    env.pump = std::make_unique<comm::ui::QtEventPump>();
    env.progress = [this]() -> comm::ProgressSinks* {
        comm::QelCommLib* lib = transfer_.comm();
        return lib ? &lib->state().progress : nullptr;
    };
    // A signal counts from its arrival, before the event loop has read it.
    env.stopRequested = [this] { return stopRequested_ || foundation::StopSignals::requested(); };
    env.heldByTree = [this]() -> const trees::clsFtpClient* {
        return clsFtpTree ? clsFtpTree->FtpClient() : nullptr;
    };
    env.closedByLoss = [this] { showDataServerClosed(); };
    env.readPassword = [this](std::string& into) {
        return ctx_.gConfIO && ctx_.gConfMcn &&
               ctx_.gConfIO->mGetMcnFtpPassword(ctx_.gConfMcn->McnNo, into) == 0;
    };
    return std::make_unique<FtpConnection>(std::move(env));
}

void FrmQelMain::selectNcNode(QTreeWidgetItem* node) {
    if (!node) return;
    {
        const QSignalBlocker block(tvwFtp);
        tvwFtp->setCurrentItem(node);
    }
    if (clsFtpTree) clsFtpTree->DropHighlight(node);
}

void FrmQelMain::emptyNcList() {
    clearNcList();
    lvwNcFile->detailView()->header()->hide();
}

// ---- The data-server connection ----

bool FrmQelMain::Comm_Ftp_Connect() {
    foundation::SessionState& s = session_;
    QTreeWidgetItem* selected = tvwFtp->currentItem();
    std::string entry;
    bool remember = false;
    if (selected && selected->parent() && IsMachineNo(s.gSourceNo)) {
        entry = std::to_string(s.gSourceNo);
        remember = true;
    } else if (s.gConnListKey == "MACHINE_LIST") {
        entry = s.gConnEntryName;
    } else if (QTreeWidgetItem* src = sourceTreeNode();
               src && src->parent() && nodeKey(src->parent()) == "MACHINE_LIST") {
        entry = nodeTag(src);
    } else {
        ctx_.prompt.show("Failed to Connect", "CRITICAL", foundation::kPromptCritical);
        return false;
    }

    // The connection takes the log-on from the machine's setting itself.
    const FtpConnection::Setting setting = ftp_->open(mUploadTempFolder);
    if (setting != FtpConnection::Setting::Taken) {
        // The box names the login folder, never the password.
        const std::string login = ctx_.gConfMcn ? ctx_.gConfMcn->McnFtpComm.LoginFolder : std::string();
        ctx_.prompt.show(text(setting == FtpConnection::Setting::Disabled ? 390 : 389) + "\r\n" + login,
                         text(363), foundation::kPromptCritical);
        return false;
    }
    const std::string caption = text(135) + " (" + str(cmbSource->currentText()) + ")";
    const std::string fixedTag = DataServerNodeTag(s.gCncFamily);
    if (remember) {
        s.gConnListKey = nodeKey(selected->parent());
        s.gConnEntryName = entry;
    }
    foundation::NcProgEnv ftpEnv = ncProgEnv();
    foundation::modNcProg_SetFtpTransferType(ftpEnv);
    s.gFtpRootDir.clear();

    Collapse_NcTree();
    lvwNcFile->clearItems();
    clsFtpTree->FixedNodesNums(0);
    clsFtpTree->DriveTreeTopNodeText(caption);
    clsFtpTree->TagNodeFixed(fixedTag);
    clsFtpTree->FtpIgnoreCase(false);
    clsFtpTree->CheckSubDirAtExpand(!s.gFtpDispSpeed);
    clsFtpTree->SetModeFtp2();
    // The tree builds over the client logged on here; a log-on that failed, it reports.
    ftp_->logOn(s.gSourceNo);
    std::string initial;
    const bool ok = clsFtpTree->Create(ftp_->client(), initial, s.gSourceNo);
    s.gFtpRootDir = clsFtpTree->FtpRootDir();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!ok) {
        ftp_->release();
        return false;
    }

    std::string loginFolder = initial;
    if (const std::string& login = ftp_->login().folder; !login.empty()) {
        const std::string wanted = FtpLoginServerFolder(s.gFtpRootDir, login);
        ftp_->client()->CurrentDir(wanted);
        if (ftp_->client()->CurrentDir() != wanted)
            ctx_.prompt.show(text(391) + "\r\n" + wanted, text(362), foundation::kPromptWarning);
        else
            loginFolder = wanted;
    }
    // The path starts at the machine's own node, whatever node is selected.
    const QTreeWidgetItem* machine = foundation::ui::findNodeByKey(tvwFtp, entry + "/");
    const std::string machineTag = machine ? nodeTag(machine) : entry;
    ftp_->rootPath = FtpRootTreePath(machineTag, FtpFolderBelowRoot(s.gFtpRootDir, loginFolder));
    return true;
}

bool FrmQelMain::ftpConnected() const { return ftp_->connected(); }

int16_t FrmQelMain::Comm_Ftp_IsOpen(bool bFlag) {
    return ftp_->test(session_.gSourceNo, bFlag, [this] { return Comm_Ftp_Connect(); }) ? 1 : 0;
}

void FrmQelMain::Open_FtpRootFolder() {
    clsFtpTree->Path(ftp_->rootPath);
    lvwNcFile->setTag(qs(clsFtpTree->Path()));
    gNodeClickByCode = true;
    clsFtpTree_NodeClick(tvwFtp->currentItem());
    gNodeClickByCode = false;
}

// ---- The CNC-memory folder tree ----

bool FrmQelMain::Create_NcMemFolderTree() {
    foundation::SessionState& s = session_;
    QTreeWidgetItem* node = tvwFtp->currentItem();
    comm::QelCommLib* comm = transfer_.comm();
    if (!node || !node->parent() || !comm) return false;
    if (!sxEnv_) sxEnv_ = std::make_unique<foundation::NcProgEnv>(ncProgEnv());
    if (mclsSX) retiredSx_.push_back(std::move(mclsSX));
    mclsSX = std::make_unique<trees::clsSx>(*comm, *sxEnv_);
    mclsSX->McnNo(s.gConnMcnNo);
    mclsSX->HeadNo(s.gPathNo);
    mclsSX->IniFilePath(s.gDocwellDirIni);
    s.gFtpRootDir.clear();

    lvwNcFile->clearItems();
    const std::string key = nodeKey(node);
    clsFtpTree->DriveTreeTopNode(key);
    clsFtpTree->DriveTreeTopNodeText(str(node->text(0)));
    clsFtpTree->TagNodeFixed("NODE_FIXED_FTP");
    clsFtpTree->FtpIgnoreCase(false);
    clsFtpTree->SetModeSx3();
    clsFtpTree->CheckSubDirAtExpand(!s.gNcDispSpeed);
    std::string none;
    bool ok = clsFtpTree->Create(mclsSX.get(), none, 0);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The tree has let go of the previous source now.
    std::erase_if(retiredSx_, [this](const auto& x) { return !clsFtpTree || clsFtpTree->SxSource() != x.get(); });
    if (ok) {
        std::string fore, back;
        ok = mclsSX->ReadCurrDir(3, fore, back) != 0;
        if (ok) {
            mclsSX->ForeFolder(fore);
            clsFtpTree->Path(key + (fore.size() >= 2 ? fore.substr(2) : std::string()));
            Arrange_Controls();
            lvwNcFile->setTag(qs(clsFtpTree->Path()));
            gNodeClickByCode = true;
            clsFtpTree_NodeClick(tvwFtp->currentItem());
            gNodeClickByCode = false;
        }
    }
    // The tree no longer shows the data server: its session is not taken up again.
    ftp_->release();
    return ok;
}

}  // namespace qel::window::ui
