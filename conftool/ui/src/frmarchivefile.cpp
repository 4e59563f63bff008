/*
 * Lets the user pick an archive file to save to or to open, with a folder tree, a file list, a
 * name box and a file type filter. A change of folder or type refills the list, and a click in the
 * list puts the name into the box. OK, also reached by a double click, checks the path against the
 * file system and closes the dialog just when it fits the mode given to the constructor. The path
 * is stored right before the dialog accepts, so callers read it after an accepted exec.
 */
#include "conftool/ui/frmarchivefile.h"
#include "conftool/ui/uitext.h"

#include "conftool/confcontext.h"
#include "conftool/entrychecks.h"

#include "foundation/promptservice.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/textfit.h"
#include "platform/folderlist.h"
#include "platform/folders.h"
#include "platform/textutil.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <sys/stat.h>

namespace qel::conftool::ui {
namespace {

constexpr int32_t kTextFolder = 139;
constexpr int32_t kTextOk = 149;
constexpr int32_t kTextCancel = 22;
constexpr int32_t kTextArchiveKind = 153;
constexpr int32_t kTextAllFiles = 154;
constexpr int32_t kTextSaveTitle = 160;
constexpr int32_t kTextOpenTitle = 161;
constexpr int32_t kTextFileName = 162;
constexpr int32_t kTextFileType = 163;
constexpr int32_t kTextReplace = 164;
constexpr int32_t kTextNotFound = 165;

// The shown text of a name may differ from its bytes, so the bytes travel with the item and are
// what the path is built from.
constexpr int kNameRole = Qt::UserRole;  // a file's name as bytes

// Compares the end of the name without regard to ASCII case. "*.sca" gives the ending ".sca":
// "A.SCA" has 5 bytes against 4 and matches, while a file named just ".sca" does not, as something
// must stand before the ending.
bool matches(const std::string& name, const QString& pattern) {
    if (pattern == "*") return true;
    const std::string end = text::asciiLower(str(pattern).substr(1));  // "*.sca": ".sca"
    return name.size() > end.size() && text::asciiLower(name.substr(name.size() - end.size())) == end;
}

}  // namespace

FrmArchiveFile::FrmArchiveFile(ConfContext& ctx, bool save, const std::string& folder, QWidget* parent)
    : QDialog(parent), ctx_(ctx), save_(save) {
    setObjectName("frmArchiveFile");
    setModal(true);
    setWindowTitle(qs(ctx.text(save ? kTextSaveTitle : kTextOpenTitle)));
    lblFolder = new QLabel(qs(ctx.text(kTextFolder)), this);
    lblFolder->setObjectName("lblFolder");
    dirListBox = new FolderTree(this);
    dirListBox->setObjectName("dirListBox");
    lstFiles = new QListWidget(this);
    lstFiles->setObjectName("lstFiles");
    lblFileName = new QLabel(qs(ctx.text(kTextFileName)), this);
    lblFileName->setObjectName("lblFileName");
    txtFileName = new QLineEdit(this);
    txtFileName->setObjectName("txtFileName");
    lblFileType = new QLabel(qs(ctx.text(kTextFileType)), this);
    lblFileType->setObjectName("lblFileType");
    cmbFileType = new QComboBox(this);
    cmbFileType->setObjectName("cmbFileType");
    // The pattern is the item's data, which fillFiles reads back, so the visible text can be
    // translated freely.
    cmbFileType->addItem(qs(ctx.text(kTextArchiveKind)) + " (*.sca)", QStringLiteral("*.sca"));
    cmbFileType->addItem(qs(ctx.text(kTextAllFiles)) + " (*)", QStringLiteral("*"));
    cmdOK = new QPushButton(qs(ctx.text(kTextOk)), this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(qs(ctx.text(kTextCancel)), this);
    cmdCancel->setObjectName("cmdCancel");
    for (QLabel* l : {lblFolder, lblFileName, lblFileType}) l->setTextFormat(Qt::PlainText);

    place(lblFolder, 120, 120, 2800, 255);
    place(dirListBox, 120, 390, 2800, 3000);
    place(lstFiles, 3040, 390, 2800, 3000);
    place(lblFileName, 120, 3570, 1380, 255);
    place(txtFileName, 1500, 3540, 4340, 315);
    place(lblFileType, 120, 3990, 1380, 255);
    place(cmbFileType, 1500, 3960, 4340, 315);
    place(cmdOK, 3040, 4440, 1300, 375);
    place(cmdCancel, 4540, 4440, 1300, 375);
    setFixedSize(foundation::ui::pixelsX(this, 5960), foundation::ui::pixelsY(this, 4980));
    foundation::ui::fitFormTexts(this);

    // "." is resolved by FolderTree against the process's working folder, so an empty or vanished
    // start folder still gives a usable tree.
    if (folder.empty() || !dirListBox->setCurrentFolder(folder)) dirListBox->setCurrentFolder(".");
    // The first fill comes before the connections, so that setting the start folder and type does
    // not fill the list several times.
    fillFiles();
    connect(dirListBox, &QTreeWidget::currentItemChanged, this, [this] { fillFiles(); });
    connect(cmbFileType, &QComboBox::currentIndexChanged, this, [this] { fillFiles(); });
    connect(lstFiles, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { fileChosen(item); });
    connect(lstFiles, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        fileChosen(item);
        cmdOK_Click();
    });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
    txtFileName->setFocus();
}

// Rebuilds the list for the current folder and type. The name box and picked_ are left alone, so a
// name typed for saving survives a change of folder.
void FrmArchiveFile::fillFiles() {
    lstFiles->clear();
    std::vector<folders::FolderEntry> entries;
    folders::listFolder(folder(), entries);  // an unreadable folder lists nothing
    const QString pattern = cmbFileType->currentData().toString();
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    for (const folders::FolderEntry& e : entries) {
        if (e.folder || e.name.front() == '.' || !matches(e.name, pattern)) continue;
        auto* item = new QListWidgetItem(icon, shown(qs(e.name)), lstFiles);
        item->setData(kNameRole, QByteArray::fromStdString(e.name));
    }
}

void FrmArchiveFile::fileChosen(QListWidgetItem* item) {
    if (!item) return;
    // picked_ keeps the bytes while the box gets the displayable form; typedName brings the two
    // together again.
    picked_ = item->data(kNameRole).toByteArray().toStdString();
    txtFileName->setText(shown(qs(picked_)));
}

// The name in the box; the name chosen in the list by its bytes as long as the box shows it.
std::string FrmArchiveFile::typedName() const {
    const QString typed = txtFileName->text();
    // As soon as the user edits the text the comparison fails and the text itself is the name, so
    // picked_ need not be cleared on typing.
    if (!picked_.empty() && typed == shown(qs(picked_))) return picked_;
    return str(typed);
}

// Puts the path in place of "%1" in the text and returns the button the user chose.
int32_t FrmArchiveFile::ask(int32_t text, const std::string& path, int32_t buttons) {
    return ctx_.prompt.show(ReplaceMarker(ctx_.text(text), "%1", path), str(windowTitle()),
                            buttons | foundation::kPromptWarning);
}

// Returns true when the dialog has been accepted; in the other cases it stays open for another
// try.
bool FrmArchiveFile::cmdOK_Click() {
    const std::string name = typedName();
    if (name.empty()) return false;
    // A name starting with "/" is taken as a full path; others are relative to the folder shown.
    const std::string path = name.front() == '/' ? name : folders::join(folder(), name);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        // A folder's name opens it.
        if (dirListBox->setCurrentFolder(path)) {
            // Without clearing both, the folder's name would stay in the box and be joined to the
            // newly opened folder at the next OK.
            txtFileName->clear();
            picked_.clear();
        }
        return false;
    }
    // Saving needs a parent folder that exists, but not the file itself. An existing file is
    // replaced after a Yes; other answers lead back to the dialog.
    if (save_) {
        const std::string where = folders::parentFolder(path);
        struct stat parent {};
        if (::stat(where.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) {
            ask(kTextNotFound, where, foundation::kPromptOk);
            return false;
        }
        if (exists && ask(kTextReplace, path, foundation::kPromptYesNo | foundation::kPromptDefault2) !=
                          foundation::kResultYes)
            return false;
    } else if (!exists || !S_ISREG(st.st_mode)) {
        // Opening takes regular files alone, so a device or a pipe is reported like a missing
        // file.
        ask(kTextNotFound, path, foundation::kPromptOk);
        return false;
    }
    path_ = path;
    accept();
    return true;
}

}  // namespace qel::conftool::ui
