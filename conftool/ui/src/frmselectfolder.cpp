#include "conftool/ui/frmselectfolder.h"
#include "conftool/ui/uitext.h"

#include "conftool/confcontext.h"

#include "foundation/promptservice.h"
#include "foundation/resource.h"
#include "foundation/ui/qtcontrols.h"
#include "foundation/ui/qtlayout.h"
#include "platform/syserr.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>

#include <algorithm>
#include <cerrno>

namespace qel::conftool::ui {

using namespace foundation;

namespace {



// A folder without its trailing "/" (the root keeps it).
std::string withoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

FrmSelectFolder::FrmSelectFolder(ConfContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName("frmSelectFolder");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    lblDrive = new QLabel(this);
    lblDrive->setObjectName("lblDrive");
    drvListBox = new QComboBox(this);
    drvListBox->setObjectName("drvListBox");
    lblFolder = new QLabel(this);
    lblFolder->setObjectName("lblFolder");
    dirListBox = new QTreeView(this);
    dirListBox->setObjectName("dirListBox");
    cmdOK = new QPushButton(this);
    cmdOK->setObjectName("cmdOK");
    cmdCancel = new QPushButton(this);
    cmdCancel->setObjectName("cmdCancel");
    cmdOK->setDefault(true);

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setReadOnly(true);
    dirListBox->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) dirListBox->hideColumn(c);
    dirListBox->header()->hide();

    // The mounted volumes, the root first.
    auto volumes = QStorageInfo::mountedVolumes();
    std::stable_sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        return (a.rootPath() == "/") > (b.rootPath() == "/");
    });
    for (const QStorageInfo& v : volumes)
        if (v.isValid() && v.isReady()) drvListBox->addItem(v.rootPath());
    if (drvListBox->findText("/") < 0) drvListBox->insertItem(0, "/");

    place(lblDrive, 120, 120, 4000, 255);
    place(drvListBox, 120, 390, 4300, 315);
    place(lblFolder, 120, 825, 4000, 255);
    place(dirListBox, 120, 1095, 4300, 2800);
    place(cmdOK, 1600, 4050, 1300, 375);
    place(cmdCancel, 3120, 4050, 1300, 375);
    setFixedSize(foundation::ui::pixelsX(this, 4540), foundation::ui::pixelsY(this, 4560));

    connect(drvListBox, &QComboBox::currentIndexChanged, this, [this] { drvListBox_Change(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void FrmSelectFolder::LoadResource(Resource& res, ConfContext& ctx) {
    setWindowTitle(qs(ctx.text(137)));
    foundation::ui::LoadRes(res, lblDrive, 138);
    foundation::ui::LoadRes(res, lblFolder, 139);
    foundation::ui::LoadRes(res, cmdOK, 149);
    foundation::ui::LoadRes(res, cmdCancel, 22);
}

std::string FrmSelectFolder::currentFolder() const {
    const QModelIndex i = dirListBox->currentIndex();
    if (!i.isValid()) return withoutTrailingSlash(str(model_->rootPath()));
    return withoutTrailingSlash(str(model_->filePath(i)));
}

void FrmSelectFolder::setCurrentFolder(const std::string& folder) {
    const QString path = QDir::cleanPath(qs(folder));
    const QModelIndex i = model_->index(path);
    if (!i.isValid()) return;
    dirListBox->setCurrentIndex(i);
    dirListBox->scrollTo(i);
    dirListBox->expand(i);
}

void FrmSelectFolder::selectDriveOf(const std::string& folder) {
    const QString root = QStorageInfo(qs(folder)).rootPath();
    drvListBox->setEnabled(false);
    int i = drvListBox->findText(root.isEmpty() ? "/" : root);
    if (i < 0) i = drvListBox->findText("/");
    drvListBox->setCurrentIndex(i);
    drvListBox->setEnabled(true);
}

void FrmSelectFolder::pDisplayFolder(const std::string& folder) {
    displayFolder_ = folder;
    selectFolder_ = folder;
    QFileInfo info(qs(folder));
    std::string start;
    if (!folder.empty() && info.exists()) {
        if (!info.isDir()) {
            ctx_.prompt.show("pDisplayFolder(" + folder + ")\r\n" + systemErrorText(ENOTDIR), "", kPromptOk);
            return;
        }
        start = str(info.absoluteFilePath());
    } else {
        start = ctx_.gAppFolder;
    }
    model_->setRootPath("/");
    setCurrentFolder(start);
    selectDriveOf(start);
}

void FrmSelectFolder::drvListBox_Change() {
    if (!drvListBox->isEnabled()) return;
    const std::string drive = str(drvListBox->currentText());
    QFileInfo info(qs(drive));
    if (!info.isDir() || !info.isReadable()) {
        ctx_.prompt.show(std::to_string(ENOENT) + ":" + systemErrorText(ENOENT), "", kPromptOk);
        return;
    }
    setCurrentFolder(drive);
}

void FrmSelectFolder::cmdOK_Click() {
    selectFolder_ = currentFolder();
    accept();
}

}  // namespace qel::conftool::ui
