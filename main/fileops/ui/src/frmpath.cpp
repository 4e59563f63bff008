/*
 * Lets the user walk through folders and pick a folder or a file, and writes the answer into the
 * opener's PathDlgValues. A move to another folder reads into a fresh FolderEntries and replaces
 * folder_ and entries_ together once the read has succeeded, so a failed read leaves the lists as
 * they were. After a move or a change of filter, Show_SelectedPath brings the path label and the
 * OK button up to date. Form_Load must run before exec() and must have returned true; done()
 * records a cancelled answer unless OK has already left one.
 */
#include "fileops/ui/frmpath.h"

#include "comm/ui/plaintext.h"

#include "foundation/ctrluty.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/dialogframe.h"
#include "foundation/ui/dialogparts.h"
#include "foundation/ui/fittedtext.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtlayout.h"
#include "platform/folderlist.h"
#include "platform/folders.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <unistd.h>

namespace qel::fileops::ui {
namespace {

using comm::ui::qs;
using foundation::CTRLUTY_FitContainer;
using foundation::CTRLUTY_PlaceControl;
using foundation::CTRLUTY_SizeToText;
using foundation::CTRLUTY_UniformSize;
using foundation::ui::QtLayoutItem;

// Numbers of texts fetched through FrmPath::text().
constexpr int32_t kTextOpenFolder = 23;
constexpr int32_t kTextOK = 113;
constexpr int32_t kTextCancel = 114;
constexpr int32_t kTextAllFiles = 179;
constexpr int32_t kTextFolder = 295;
constexpr int32_t kTextDrive = 296;
constexpr int32_t kTextFile = 297;
constexpr int32_t kTextFileType = 298;
constexpr int32_t kTextDriveIs = 481;
constexpr int32_t kTextPathIs = 482;

constexpr int kFolderRole = Qt::UserRole;  // the item's path or name as bytes

// Placement codes for CTRLUTY_PlaceControl: where a control goes in relation to its anchor.
// kCorner is used without an anchor.
constexpr int16_t kCorner = 0;
constexpr int16_t kRightOf = 11;
constexpr int16_t kBelow = 13;
constexpr int16_t kTopAligned = 23;

// Collects "/", the home folder if there is one, and the mounted volumes, then drops repeats and
// keeps the first of each. If a volume is mounted at "/", the list "/", home, "/" shrinks to "/",
// home.
std::vector<std::string> defaultRoots() {
    std::vector<std::string> roots{"/"};
    const folders::FolderResult home = folders::homeFolder();
    if (home.ok()) roots.push_back(NormalFolder(home.path));
    for (const std::string& volume : folders::mountedVolumes()) roots.push_back(NormalFolder(volume));
    std::vector<std::string> unique;
    for (const std::string& r : roots)
        if (std::find(unique.begin(), unique.end(), r) == unique.end()) unique.push_back(r);
    return unique;
}

// getcwd fails when the path does not fit into the buffer or the folder is gone; "/" is the answer
// then. Passing c_str() cuts off the unused zeros behind the path.
std::string currentFolder() {
    std::string buf(4096, '\0');
    if (::getcwd(buf.data(), buf.size())) return NormalFolder(buf.c_str());
    return "/";
}

// The last part of a folder's path ("/" for the root).
std::string lastPart(const std::string& folder) {
    // For "/usr/lib" the result is "lib". The root is handled apart, because the part after its
    // slash is empty.
    if (folder == "/") return folder;
    return folder.substr(folder.rfind('/') + 1);
}

}  // namespace

// values is kept by reference and written when the dialog ends or is refused, so it must outlive
// the dialog. An empty lister stands for ListFolderEntries.
FrmPath::FrmPath(foundation::MainContext& ctx, PathDlgValues& values, QWidget* owner, FolderLister lister,
                 std::string startFolder, std::vector<std::string> roots)
    : QDialog(owner),
      ctx_(ctx),
      values_(values),
      lister_(lister ? std::move(lister) : FolderLister(ListFolderEntries)),
      roots_(roots.empty() ? defaultRoots() : std::move(roots)),
      folder_(startFolder.empty() ? currentFolder() : NormalFolder(startFolder)) {
    setObjectName(QStringLiteral("frmPath"));
    foundation::ui::setDialogFrame(this, foundation::ui::DialogButtons::controlBox);
    lblDir = new QLabel(this);
    lblDirPath = new QLabel(this);
    dirBox = new QListWidget(this);
    fileBox = new QListWidget(this);
    lblDrive = new QLabel(this);
    driveBox = new QComboBox(this);
    lblFilter = new QLabel(this);
    cmbFilter = new QComboBox(this);
    cmdOK = new QPushButton(this);
    cmdCAN = new QPushButton(this);
    for (QLabel* l : {lblDir, lblDirPath, lblDrive, lblFilter}) l->setTextFormat(Qt::PlainText);
    lblDir->setObjectName("lblDir");
    lblDirPath->setObjectName("lblDirPath");
    dirBox->setObjectName("dirBox");
    fileBox->setObjectName("fileBox");
    driveBox->setObjectName("driveBox");
    cmbFilter->setObjectName("cmbFilter");
    cmdOK->setObjectName("cmdOK");
    cmdCAN->setObjectName("cmdCAN");
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdCAN->setAutoDefault(false);
    // The entries follow the order of roots_, so an index in driveBox is also an index into
    // roots_.
    for (const std::string& r : roots_) driveBox->addItem(qs(r));

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCAN, &QPushButton::clicked, this, [this] { reject(); });
    // The path comes from the item's data, since its text is indented and shows just the last
    // part. It is copied out before the call, because filling the list again deletes the item.
    connect(dirBox, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (item) dirBox_Change(item->data(kFolderRole).toByteArray().toStdString());
    });
    connect(fileBox, &QListWidget::itemSelectionChanged, this, [this] { Show_SelectedPath(); });
    // activated is emitted for a choice by the user and not when code sets the index, so
    // Set_FilterList and selectDriveOf do not trigger these handlers.
    connect(cmbFilter, QOverload<int>::of(&QComboBox::activated), this, [this](int) { cmbFilter_Click(); });
    connect(driveBox, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { driveBox_Change(i); });
}

std::string FrmPath::text(int32_t n) const { return foundation::Resource2_GetResString(ctx_, n); }

bool FrmPath::Form_Load() {
    if (values_.gPathDlgMode != kPathDlgFolder && values_.gPathDlgMode != kPathDlgFile) {
        values_.gPathDlgCancelled = true;
        values_.gPathDlgResult.clear();
        // The answer is already complete, so done() must not write it again.
        finished_ = true;
        return false;
    }
    // The captions come first, as labels and buttons are sized to their texts. The layout comes
    // before the lists, as Show_SelectedPath fits the path to the width that lblDirPath gets
    // there.
    Set_Captions();
    Arrange_Controls();
    std::string error;
    if (lister_(folder_, entries_, error)) {
        fillFolderList();
        fillFileList();
    } else {
        // The start folder cannot be read: its root is offered instead.
        dirBox_Change(RootOfPath(folder_, roots_));
    }
    selectDriveOf(folder_);
    Show_SelectedPath();
    foundation::ui::modNcProg_PlaceFormNearOwner(this, parentWidget());
    return true;
}

void FrmPath::Set_Captions() {
    const std::string title = values_.gPathDlgTitle.empty() ? text(kTextOpenFolder) : values_.gPathDlgTitle;
    setWindowTitle(qs(title));
    lblDir->setText(qs(text(values_.gPathDlgMode == kPathDlgFolder ? kTextFolder : kTextFile)));
    lblDrive->setText(qs(text(kTextDrive)));
    lblFilter->setText(qs(text(kTextFileType)));
    // Filled in folder mode as well, where the combo box is hidden: the file list is still shown
    // and goes by pattern_.
    Set_FilterList(values_.gPathDlgFilter);
    const bool file = values_.gPathDlgMode == kPathDlgFile;
    lblFilter->setVisible(file);
    cmbFilter->setVisible(file);
    cmdOK->setText(qs(text(kTextOK)));
    cmdCAN->setText(qs(text(kTextCancel)));
}

// Keeps mFilterPatterns in step with the combo box, so that entry i has pattern i. The first entry
// is in force at the start; when parsing yields none, pattern_ keeps its value.
void FrmPath::Set_FilterList(const std::string& filter) {
    mFilterPatterns.clear();
    cmbFilter->clear();
    for (const FilterEntry& e : ParseFilterList(filter, text(kTextAllFiles))) {
        cmbFilter->addItem(qs(e.description));
        mFilterPatterns.push_back(e.pattern);
    }
    cmbFilter->setCurrentIndex(cmbFilter->count() > 0 ? 0 : -1);
    if (!mFilterPatterns.empty()) pattern_ = mFilterPatterns.front();
}

// Filters the entries already read, without going to the disk again. An index without a pattern
// falls back to "*.*".
void FrmPath::cmbFilter_Click() {
    const int i = cmbFilter->currentIndex();
    pattern_ = i >= 0 && i < static_cast<int>(mFilterPatterns.size()) ? mFilterPatterns[static_cast<std::size_t>(i)]
                                                                      : std::string("*.*");
    fillFileList();
    Show_SelectedPath();
}

// Works in twips and takes its measure from the form's font. The form starts at 1 by 1; the two
// CTRLUTY_FitContainer calls near the end fit it around the lowest control of the left column and
// the buttons at the right.
void FrmPath::Arrange_Controls() {
    if (mInArrange) return;
    mInArrange = true;
    QtLayoutItem form(this);
    form.setWidth(1);
    form.setHeight(1);
    foundation::CTRLUTY_BeginLayout(form, nullptr);
    QtLayoutItem dir(lblDir), dirPath(lblDirPath), dirs(dirBox), files(fileBox), drive(lblDrive), drives(driveBox),
        filter(lblFilter), filters(cmbFilter), ok(cmdOK), cancel(cmdCAN);
    // Twenty times W, a wide letter, gives the width of the lists, the path label and the combo
    // boxes. The same measure gives the line height, and the lists are 15 of those high.
    const foundation::TextExtent wh = form.measure(std::string(20, 'W'));
    CTRLUTY_SizeToText(dir, "", 1, 1);
    CTRLUTY_SizeToText(drive, "", 1, 1);
    CTRLUTY_SizeToText(filter, "", 1, 1);
    dirPath.setWidth(wh.width);
    dirPath.setHeight(wh.height);
    dirs.setWidth(wh.width);
    dirs.setHeight(15 * wh.height);
    files.setWidth(wh.width);
    files.setHeight(dirs.height());
    for (QtLayoutItem* c : {&drives, &filters}) {
        c->setWidth(wh.width);
        // A combo box needs room for its frame and arrow, so its height comes from Qt's size hint,
        // converted from pixels to twips.
        c->setHeight(c->widget()->sizeHint().height() * foundation::ui::twipsPerPixelY(this));
    }
    CTRLUTY_SizeToText(ok, "", 2, 2);
    CTRLUTY_SizeToText(cancel, "", 2, 2);
    CTRLUTY_UniformSize({&ok, &cancel}, true, true);

    // An anchor has to be in place before another control is put next to it, so these calls depend
    // on their order.
    CTRLUTY_PlaceControl(dir, kCorner, nullptr, 5);
    CTRLUTY_PlaceControl(dirPath, kBelow, &dir, 2);
    CTRLUTY_PlaceControl(dirs, kBelow, &dirPath, 5);
    CTRLUTY_PlaceControl(files, kRightOf, &dirs, 5);
    CTRLUTY_PlaceControl(drive, kBelow, &dirs, 5);
    CTRLUTY_PlaceControl(drives, kBelow, &drive, 2);
    CTRLUTY_PlaceControl(filter, kBelow, &files, 5);
    CTRLUTY_PlaceControl(filters, kBelow, &filter, 2);
    CTRLUTY_PlaceControl(ok, kRightOf, &files, 10);
    // The first call put OK to the right of the file list; this one brings it level with the top
    // of lblDir, and Cancel then goes below it.
    CTRLUTY_PlaceControl(ok, kTopAligned, &dir, 0);
    CTRLUTY_PlaceControl(cancel, kBelow, &ok, 5);
    CTRLUTY_FitContainer(drives, nullptr, 5);
    CTRLUTY_FitContainer(cancel, nullptr, 5);
    foundation::CTRLUTY_EndLayout();
    setFixedSize(size());
    mInArrange = false;
}

// Lists the way down to folder_, one folder a row and two spaces deeper each time, and then its
// subfolders one level further in. With the ancestors "/", "/usr" and "/usr/lib", the row for
// "lib" is indented by four spaces and the subfolders by six.
void FrmPath::fillFolderList() {
    dirBox->clear();
    const std::vector<std::string> up = FolderAncestors(folder_);
    int depth = 0;
    for (const std::string& f : up) {
        auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + qs(lastPart(f)), dirBox);
        item->setData(kFolderRole, QByteArray::fromStdString(f));
        ++depth;
    }
    // The last ancestor is the folder shown. Rows added after it do not shift it.
    dirBox->setCurrentRow(static_cast<int>(up.size()) - 1);
    for (const std::string& name : entries_.folders) {
        auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + qs(name), dirBox);
        // The full path is stored, so that dirBox_Change can take an ancestor and a subfolder
        // alike.
        item->setData(kFolderRole, QByteArray::fromStdString(JoinPath(folder_, name)));
    }
    dirBox->scrollToItem(dirBox->currentItem());
}

void FrmPath::fillFileList() {
    // Clearing the list would otherwise report a changed selection halfway through. The callers
    // run Show_SelectedPath themselves once the list is complete.
    const QSignalBlocker block(fileBox);
    fileBox->clear();
    // The item keeps the name's bytes: a name that is not UTF-8 still names its file.
    for (const FolderFile& f : entries_.files) {
        // A file that does not match is just left out of the list; entries_ keeps it for the next
        // filter.
        if (!MatchesPattern(pattern_, f.name, f.executable)) continue;
        auto* item = new QListWidgetItem(qs(f.name), fileBox);
        item->setData(kFolderRole, QByteArray::fromStdString(f.name));
    }
}

// Tries the folder until it can be read or the user gives up. Giving up leaves folder_ and both
// lists alone and sets the drive list back to the folder still shown.
bool FrmPath::dirBox_Change(const std::string& target) {
    const std::string next = NormalFolder(target);
    for (;;) {
        FolderEntries entries;
        std::string error;
        bool ok;
        {
            // The block ends the wait cursor before an error box can appear. Handling pending
            // events first lets the cursor and outstanding repaints show before the read holds up
            // the program.
            foundation::ui::WaitCursor wait;
            wait.set(true);
            QApplication::processEvents();
            ok = lister_(next, entries, error);
        }
        if (ok) {
            folder_ = next;
            entries_ = std::move(entries);
            fillFolderList();
            fillFileList();
            selectDriveOf(folder_);
            Show_SelectedPath();
            return true;
        }
        // Any answer other than Retry counts as giving up.
        if (Show_PathError(kErrFolderNotOpened, error, next) != foundation::kResultRetry) {
            selectDriveOf(folder_);
            return false;
        }
    }
}

// Works like dirBox_Change, but goes to a root and reports a drive that is not ready. An index
// outside roots_ is ignored, and so is a choice that arrives while an earlier one is still being
// handled, its error box included.
void FrmPath::driveBox_Change(int index) {
    if (inDrive_ || index < 0 || index >= static_cast<int>(roots_.size())) return;
    inDrive_ = true;
    const std::string root = roots_[static_cast<std::size_t>(index)];
    for (;;) {
        FolderEntries entries;
        std::string error;
        if (lister_(root, entries, error)) {
            folder_ = root;
            entries_ = std::move(entries);
            fillFolderList();
            fillFileList();
            Show_SelectedPath();
            break;
        }
        if (Show_PathError(kErrDriveNotReady, error, root) != foundation::kResultRetry) {
            // The combo box already shows the root just chosen, so it is set back to the root of
            // the folder still listed.
            selectDriveOf(folder_);
            break;
        }
    }
    inDrive_ = false;
}

// Shows the root under which path lies, or no entry when that root is not in roots_.
void FrmPath::selectDriveOf(const std::string& path) {
    const std::string root = RootOfPath(path, roots_);
    const auto it = std::find(roots_.begin(), roots_.end(), root);
    const QSignalBlocker block(driveBox);
    driveBox->setCurrentIndex(it == roots_.end() ? -1 : static_cast<int>(it - roots_.begin()));
}

// The box shows the error, an empty line and the drive or path concerned. The answer goes back to
// the caller, which compares it with kResultRetry.
int32_t FrmPath::Show_PathError(int32_t code, const std::string& errorText, const std::string& item) {
    const std::string where =
        code == kErrDriveNotReady ? text(kTextDriveIs) + item : text(kTextPathIs) + item;
    constexpr int32_t kRetryCancel = 5;
    // The set of buttons and the warning sign are added up into one number.
    return ctx_.prompt.show(errorText + "\r\n\r\n" + where, windowTitle().toStdString(),
                            kRetryCancel + foundation::kPromptWarning);
}

// Builds the path in the same way as cmdOK_Click, so the label shows what OK would return. In
// folder mode that is folder_ and OK stays enabled; in file mode OK needs a selected file.
void FrmPath::Show_SelectedPath() {
    std::string path = folder_;
    bool okEnabled = true;
    if (values_.gPathDlgMode == kPathDlgFile) {
        const QList<QListWidgetItem*> chosen = fileBox->selectedItems();
        if (chosen.isEmpty())
            okEnabled = false;
        else
            path = JoinPath(folder_, chosen.front()->data(kFolderRole).toByteArray().toStdString());
    }
    cmdOK->setEnabled(okEnabled);
    const QFontMetricsF fm(lblDirPath->font());
    const double width = lblDirPath->width();
    // Leading folders give way first; a last name still too wide loses its start behind an
    // ellipsis, so that the path's end shows. The tool tip is the whole path.
    const QString folded = qs(ShortenPathLabel(
        path, width, [&](const std::string& t) { return fm.horizontalAdvance(qs(t)); }));
    const QFontMetrics whole(lblDirPath->font());
    lblDirPath->setText(
        foundation::ui::fittedText(folded, Qt::ElideLeft, lblDirPath->width(), whole,
                                   [&](const QString& t) { return whole.size(0, t).width(); }));
    lblDirPath->setToolTip(foundation::ui::pathToolTip(qs(path), lblDirPath));
}

void FrmPath::cmdOK_Click() {
    // The path as the disk spells it: the programs that run it are found by that name.
    std::string result = folder_;
    if (values_.gPathDlgMode == kPathDlgFile) {
        const QList<QListWidgetItem*> chosen = fileBox->selectedItems();
        // Without a chosen file there is no answer, and the dialog stays open.
        if (chosen.isEmpty()) return;
        result = JoinPath(folder_, chosen.front()->data(kFolderRole).toByteArray().toStdString());
    }
    if (result.empty()) return;
    // The answer and finished_ must be set before accept(), which runs done(): with finished_
    // still false, done() would replace the answer with a cancelled one.
    values_.gPathDlgCancelled = false;
    values_.gPathDlgResult = result;
    finished_ = true;
    accept();
}

// accept() and reject() both end here, which makes it the one place that has to supply the
// cancelled answer.
void FrmPath::done(int r) {
    if (!finished_) {
        // Cancel, Esc and the close box.
        values_.gPathDlgCancelled = true;
        values_.gPathDlgResult.clear();
        finished_ = true;
    }
    QDialog::done(r);
}

// When Form_Load refuses the mode, nothing is shown and values already say cancelled.
void PathDlg_Show(foundation::MainContext& ctx, PathDlgValues& values, QWidget* owner) {
    FrmPath dlg(ctx, values, owner);
    if (dlg.Form_Load()) dlg.exec();
}

}  // namespace qel::fileops::ui
