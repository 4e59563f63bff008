/*
 * Lets the user pick a folder through a list of mounted volumes and a folder tree. pDisplayFolder
 * prepares a use: it records the given folder as the result so far, opens it in the tree and
 * matches the volume list to it. The tree holds the current folder; choosing a volume moves the
 * tree there. The volume list is briefly disabled while code sets it, which is how its change
 * handler tells such a change from the user's. OK stores the tree's folder as the result if it
 * still exists, while Cancel leaves the recorded one.
 */
#include "conftool/ui/frmselectfolder.h"
#include "conftool/ui/uitext.h"

#include "conftool/confcontext.h"
#include "conftool/entrychecks.h"

#include "foundation/promptservice.h"
#include "foundation/resource.h"
#include "foundation/ui/dialogframe.h"
#include "foundation/ui/qtcontrols.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/textfit.h"
#include "platform/folderlist.h"
#include "platform/folders.h"
#include "platform/syserr.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::conftool::ui {

using namespace foundation;

namespace {

constexpr int32_t kTextFolderGone = 330;

// A volume's folder in the drive list: shown as text, kept as bytes.
std::string driveOf(const QComboBox* box, int i) { return box->itemData(i).toByteArray().toStdString(); }

// Compares whole path components: "/mnt/usb2" starts with "/mnt/usb", but the character at index 8
// is "2" and not a slash, so it lies outside. The root needs its own case because it already ends
// in the slash. Other folders must come without a closing slash.
bool liesIn(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

FrmSelectFolder::FrmSelectFolder(ConfContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName("frmSelectFolder");
    foundation::ui::setDialogFrame(this, foundation::ui::DialogButtons::none);
    setModal(true);
    lblDrive = new QLabel(this);
    lblDrive->setObjectName("lblDrive");
    drvListBox = new QComboBox(this);
    drvListBox->setObjectName("drvListBox");
    lblFolder = new QLabel(this);
    lblFolder->setObjectName("lblFolder");
    dirListBox = new FolderTree(this);
    dirListBox->setObjectName("dirListBox");
    cmdOK = new QPushButton(this);
    cmdOK->setObjectName("cmdOK");
    cmdCancel = new QPushButton(this);
    cmdCancel->setObjectName("cmdCancel");
    cmdOK->setDefault(true);

    // The mounted volumes, the root first.
    for (const std::string& volume : folders::mountedVolumes())
        drvListBox->addItem(shown(qs(volume)), QByteArray::fromStdString(volume));

    place(lblDrive, 120, 120, 4000, 255);
    place(drvListBox, 120, 390, 4300, 315);
    place(lblFolder, 120, 825, 4000, 255);
    place(dirListBox, 120, 1095, 4300, 2800);
    place(cmdOK, 1600, 4050, 1300, 375);
    place(cmdCancel, 3120, 4050, 1300, 375);
    // The width repeats the left margin on the right: 120 + 4300 + 120 = 4540.
    setFixedSize(foundation::ui::pixelsX(this, 4540), foundation::ui::pixelsY(this, 4560));

    // Connected after the list is filled, since the first item added to an empty combo box becomes
    // current and would otherwise run the handler during construction.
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
    // Comes last, when the captions it has to fit are in place.
    foundation::ui::fitFormTexts(this);
}

std::string FrmSelectFolder::currentFolder() const { return dirListBox->currentFolder(); }

void FrmSelectFolder::setCurrentFolder(const std::string& folder) {
    dirListBox->setCurrentFolder(folder);
}

void FrmSelectFolder::selectDriveOf(const std::string& folder) {
    // The volume the folder lies on: the deepest one holding it.
    int chosen = -1;
    // The longest matching path wins: for "/media/stick/a" both "/" and "/media/stick" match, and
    // the second is chosen. Without a match the index stays -1 and the list shows no volume.
    for (int i = 0; i < drvListBox->count(); ++i)
        if (liesIn(folder, driveOf(drvListBox, i)) &&
            (chosen < 0 || driveOf(drvListBox, i).size() > driveOf(drvListBox, chosen).size()))
            chosen = i;
    // setCurrentIndex emits its signal at once, and drvListBox_Change ignores a disabled list.
    // Without this the tree would jump from the folder to the top of its volume.
    drvListBox->setEnabled(false);
    drvListBox->setCurrentIndex(chosen);
    drvListBox->setEnabled(true);
}

void FrmSelectFolder::pDisplayFolder(const std::string& folder) {
    displayFolder_ = folder;
    selectFolder_ = folder;
    std::string start = ctx_.gAppFolder;
    struct stat st {};
    // An empty path, or one that stat can't reach, opens the application folder instead, without a
    // message.
    if (!folder.empty() && ::stat(folder.c_str(), &st) == 0) {
        // A path that names something other than a folder is reported, and the tree and the volume
        // list stay as they were.
        if (!S_ISDIR(st.st_mode)) {
            ctx_.prompt.show("pDisplayFolder(" + folder + ")\r\n" + systemErrorText(ENOTDIR), "", kPromptOk);
            return;
        }
        start = folder;
    }
    setCurrentFolder(start);
    selectDriveOf(currentFolder());
}

void FrmSelectFolder::drvListBox_Change() {
    if (!drvListBox->isEnabled()) return;
    const std::string drive = driveOf(drvListBox, drvListBox->currentIndex());
    struct stat st {};
    // The volume must exist, be a folder and be readable. Any failure gives the same message and
    // leaves the tree where it was.
    if (::stat(drive.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(drive.c_str(), R_OK) != 0) {
        ctx_.prompt.show(std::to_string(ENOENT) + ":" + systemErrorText(ENOENT), "", kPromptOk);
        return;
    }
    setCurrentFolder(drive);
}

void FrmSelectFolder::cmdOK_Click() {
    // A folder removed while the picker was open is not returned: the box says so, and the
    // list, read again, opens the nearest folder above it that is still there.
    const std::string folder = currentFolder();
    if (FolderTree::isGone(folder)) {
        ctx_.prompt.show(ReplaceMarker(ctx_.text(kTextFolderGone), "%1", folder), "", kPromptOk);
        dirListBox->reread();
        // Reading the list again may have moved the tree to another volume, for example after an
        // unmount, so the volume is matched anew. The dialog stays open for another choice.
        selectDriveOf(currentFolder());
        return;
    }
    // Set only after the check, so a refused OK keeps the earlier result.
    selectFolder_ = folder;
    accept();
}

}  // namespace qel::conftool::ui
