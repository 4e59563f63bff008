// The window's three folder trees: the PC tree, the CNC-side tree and the CNC-memory tree.
#include "window/ui/frmqelmain.h"

#include "foundation/maincontext.h"
#include "foundation/ui/ncprogui.h"

#include <QFileIconProvider>
#include <QTreeWidget>

namespace qel::window::ui {

namespace {

QTreeWidgetItem* addRoot(QTreeWidget* tree, const ImageList& images, const std::string& key, const std::string& text,
                         const QString& image, const std::string& tag) {
    auto* node = new QTreeWidgetItem(tree);
    node->setText(0, QString::fromStdString(text));
    node->setData(0, foundation::ui::kNodeKeyRole, QString::fromStdString(key));
    node->setData(0, foundation::ui::kNodeTagRole, QString::fromStdString(tag));
    node->setIcon(0, images.icon(image));
    return node;
}

}  // namespace

void FrmQelMain::AddFolderIcons(ImageList& list, std::string& openKey, std::string& closeKey, bool) {
    const QFileIconProvider provider;
    closeKey = "ICON:folder";
    openKey = "ICON:folder-open";
    if (!list.contains(QString::fromStdString(closeKey)))
        list.add(QString::fromStdString(closeKey), provider.icon(QFileIconProvider::Folder));
    if (!list.contains(QString::fromStdString(openKey)))
        list.add(QString::fromStdString(openKey), provider.icon(QFileIconProvider::Folder));
}

void FrmQelMain::Setup_SourceTree() {
    addRoot(tvwSource, imglstSources, "MYCOMPUTER", text(134), "MYCOMPUTER", "");
}

void FrmQelMain::Setup_NcTree() {
    addRoot(tvwFtp, imglstSources, "MACHINE_LIST", text(130), "CONN_MCN", "NODE_FIXED");
}

void FrmQelMain::Setup_SxTree() {}

void FrmQelMain::Terminate_Trees() {}

}  // namespace qel::window::ui
