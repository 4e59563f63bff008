// The CNC list: the program directory of a CNC memory, the CNC data folder, and the items
// of both; the column set of each listing kind.
#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"

#include "lockscope.h"
#include "window/nccommands.h"

#include "comm/commlib.h"
#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/ui/qtlayout.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QProgressBar>
#include <QTreeView>

#include <cstdio>
#include <filesystem>

namespace qel::window::ui {

using comm::ui::qs;
using foundation::ui::str;

namespace {

// A name fit for a log line: control characters become "?".
std::string printable(const std::string& name) {
    std::string out = name;
    // The cast matters because plain char may be signed: a byte such as 0xC3 would then be -61,
    // count as below 0x20 and turn accented text into question marks.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

}  // namespace

// ---- Shared by the CNC-side listings ----

void FrmQelMain::clearNcList() {
    // The rows and the set of folder keys are emptied together. A key left behind would make the
    // same folder look listed twice at the next listing, and its row would get no key.
    lvwNcFile->clearItems();
    ncListedKeys_.clear();
    commands_->listCleared();
}

// The node name comes from the FTP settings for connection kind 2 and from the other communication
// settings otherwise. It is cut at the first semicolon, so "node1;x" gives "node1"; without a
// semicolon find returns npos and the whole name stays. With no machine record the result is
// empty.
std::string FrmQelMain::ncAddress() const {
    if (!ctx_.gConfMcn) return {};
    const std::string node =
        session_.gConnKind == 2 ? ctx_.gConfMcn->McnFtpComm.NodeName : ctx_.gConfMcn->McnLkComm.NodeName;
    return node.substr(0, node.find(';'));
}

// The name comes from outside and may hold line breaks, so it goes through printable first; one
// refused entry stays one log line.
void FrmQelMain::logSkippedName(const std::string& name) {
    logMain("CNC list: the entry \"" + printable(name) + "\" of " + ncAddress() +
            " is not a plain name and was not listed");
}

// Call this from inside a catch block only: the bare throw raises the current exception again to
// learn its type, and with none active the program would terminate. An RtError is shown with its
// own number, another std::exception is wrapped with number 0.
void FrmQelMain::reportNcError(const std::string& routine) {
    try {
        throw;
    } catch (const foundation::RtError& e) {
        foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", routine, "", &e);
    } catch (const std::exception& e) {
        const foundation::RtError err(0, e.what());
        foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", routine, "", &err);
    }
}

// ---- Program directory ----

void FrmQelMain::Comm_ReadDirectory() {
    // A requested stop ends the method before the screen is locked or a listing is opened.
    if (stopRequested_) return;
    LockScope lock(*this, lvwNcFile);
    NcCommands::Listing listing(*commands_);
    lvwNcFile->setSorted(false);
    Show_StatusMessage(25);
    const int32_t mcnNo = session_.gSourceNo;
    const int32_t pathNo = session_.gPathNo;
    const std::string cncType = ctx_.gConfMcn ? ctx_.gConfMcn->McnInfo.CncType : std::string();
    // Type and family go into the session before a directory is read, because the column choice,
    // the row builder and Comm_Directory_KR8eV take them from there and not as arguments.
    session_.gCncType = cncType;
    session_.gCncFamily = foundation::modNcProg_GetCncFamily(cncType);

    if (session_.gCncFamily == "KR64e") {
        // The folder tree lists the CNC's current folder itself, folders first.
        Create_NcMemFolderTree();
    } else {
        // This family names its programs by text within a folder and has its own reader. The
        // families handled below it identify programs by number.
        if (session_.gCncFamily == "KR8eV") {
            Comm_Directory_KR8eV(mcnNo, pathNo);
        } else if (comm::QelCommLib* comm = transfer_.comm()) {
            std::vector<comm::clsDirA> programs;
            const int32_t count = comm->QelComm_AllFileDirectoryA(mcnNo, pathNo, 2, programs);
            // Zero means the directory was read and is empty, so the listing counts as done. A
            // negative count is a failure and listRead is not called.
            if (count == 0) commands_->listRead();
            if (count > 0) {
                int32_t running = 0, mainNo = 0;
                // If the read fails, both numbers go back to 0, so a half-filled answer cannot
                // decide which program gets the selected icon.
                if (comm->QelComm_ReadProgNumA(mcnNo, pathNo, running, mainNo) <= 0) running = mainNo = 0;
                const RunningProgram run = RunningFromNumber(running);
                // The columns come before the first row, because a changed column set empties the
                // list.
                Set_NcListColumns();
                Progress_Start(1, count);
                // The test looks at the first five characters of the type, so a longer type that
                // starts with "KR27e" also gets an empty date.
                const bool noDate = cncType.compare(0, 5, "KR27e") == 0;
                for (const comm::clsDirA& p : programs) {
                    const std::string date =
                        noDate ? std::string()
                               : NcDateText(p.MdateYear, p.MdateMonth, p.MdateDay, p.MdateHour, p.MdateMinute);
                    Add_NcFileList(2, comm::QelCommLib::QelCommLib_FormatProgNumber(session_.gONumberDispType, p.lNumber),
                                   p.sComment, std::to_string(p.lLength), date, run);
                }
                Progress_End();
                commands_->listRead();
            }
        }
        // This runs for an empty or failed directory too, so the status bar names the chosen CNC
        // whatever the read gave.
        Set_NcStatusBar(cncType, "Marlo1ETHER", true);
        lvwNcFile->setSorted(true);
    }
    Show_StatusMessage(11);
}

// Errors are reported here and not passed on, so Comm_ReadDirectory still sets the status bar and
// turns sorting back on. The caller must have set gCncType, from which the folder is derived.
void FrmQelMain::Comm_Directory_KR8eV(int32_t mcnNo, int32_t pathNo) {
    std::vector<foundation::clsDirB> entries;
    try {
        comm::QelCommLib* comm = transfer_.comm();
        if (!comm) return;
        const std::string folder = foundation::modNcProg_GetDefaultNcFolder(session_.gCncType, pathNo);
        const int32_t count = comm->QelComm_AllFileDirectoryB(mcnNo, pathNo, 2, 1, folder, entries);
        if (count == 0) commands_->listRead();
        if (count <= 0) return;
        std::string runningPath;
        RunningProgram run;
        // The running program arrives as a path and is judged against the listed folder. If it
        // cannot be read, run keeps its default state.
        if (comm->QelComm_ReadProgNumB(mcnNo, pathNo, runningPath) > 0) run = RunningFromPath(runningPath, folder);
        Set_NcListColumns();
        Progress_Start(0, count);
        for (const foundation::clsDirB& e : entries) {
            // Entries of another data kind are passed over silently, while a name refused below
            // leaves a log line.
            if (e.nDataKind != 1) continue;
            if (!foundation::isPlainName(e.sName)) {
                logSkippedName(e.sName);
                continue;
            }
            Add_NcFileList(2, e.sName, e.sComment, std::to_string(e.lSize),
                           NcDateTextWithSeconds(e.nYear, e.nMonth, e.nDay, e.nHour, e.nMinute, e.nSecond), run);
            Progress_Set(pbarMain->value() + 1);
        }
        Progress_End();
        commands_->listRead();
    } catch (...) {
        reportNcError("Comm_Directory_KR8eV");
    }
}

// Level 2 fills the comment, size and date columns; another level shows the name alone. These rows
// get neither key nor tag, unlike the folder rows of Add_NcFileListSxEx.
void FrmQelMain::Add_NcFileList(int32_t level, const std::string& name, const std::string& comment,
                                const std::string& size, const std::string& date, const RunningProgram& running) {
    if (name.empty()) return;
    const NcProgramName item = NcProgramItemName(name);
    FileListRow row;
    row.text = qs(item.text);
    row.iconKey = IsRunningItem(running, item) ? "NC_PROG_SELECT" : "NC_PROG";
    if (level == 2) {
        row.sub[0] = qs(comment);
        row.sub[1] = qs(NcSizeText(size));
        if (session_.gCncFamily != "KR27e") row.sub[2] = qs(date);
    }
    lvwNcFile->addItem(std::move(row));
}

// The CNC-memory listing events call this for entries and drives alike. Attr 0 makes a folder row,
// which is also how a drive arrives; another value makes a program row.
void FrmQelMain::Add_NcFileListSxEx(int32_t DirType, const std::string& szFileName, const std::string& szComment,
                                    const std::string& szSize, const std::string& szDate, int32_t Attr,
                                    const std::string& szSelect) {
    if (szFileName.empty()) return;
    // A name that could leave its folder never becomes an item, a key or a path.
    if (!foundation::isPlainName(szFileName)) {
        logSkippedName(szFileName);
        return;
    }
    try {
        FileListRow row;
        row.text = qs(szFileName);
        if (Attr != 0) {
            row.sub[0] = qs(text(144));
            // The file's path is built from the current key, and both paths pass through the same
            // conversion, so they are compared in one notation. Nothing is put between key rest
            // and name, so the rest must bring its own separator.
            const std::string here = "//" + NcKeyRest(session_.gNcCurrentKey) + szFileName;
            const bool selected = !szSelect.empty() && foundation::modNcProg_MemCardToAreaPath(session_, here) ==
                                                           foundation::modNcProg_MemCardToAreaPath(session_, szSelect);
            row.iconKey = selected ? "NC_PROG_SELECT" : "NC_PROG";
        } else {
            row.sub[0] = qs(text(149));
            row.tag = "DIR";
            // The key grows from the list's Tag, so the Tag must hold the listed node's key before
            // the enumeration starts. A repeated folder still gets its row, but without a key.
            const std::string key = NcFolderItemKey(str(lvwNcFile->Tag()), szFileName);
            if (ncListedKeys_.take(key)) row.key = qs(key);
            else logMain("CNC list: the folder key \"" + printable(key) + "\" of " + ncAddress() + " was listed twice");
            row.iconKey = qs(strCloseIcon);
        }
        if (DirType == 1 && Attr == 1) {
            // The text area has no comment column, so size and date move one place to the left.
            // The same test feeds Set_NcListColumns, which keeps captions and cells in step.
            if (foundation::modNcProg_IsMcdTextArea(session_)) {
                row.sub[1] = qs(NcSizeText(szSize));
                row.sub[2] = qs(szDate);
            } else {
                row.sub[1] = qs(szComment);
                row.sub[2] = qs(NcSizeText(szSize));
                row.sub[3] = qs(szDate);
            }
        }
        lvwNcFile->addItem(std::move(row));
    } catch (...) {
        // The error ends here, so the source goes on enumerating with the next entry.
        ctx_.prompt.show(text(718) + "\r\n" + text(719), "", foundation::kPromptOk);
    }
}

// ---- CNC data folder ----

void FrmQelMain::Comm_DataFolder() {
    const std::string listFile = session_.gTempPath + "AllDataDirectory.txt";
    // The column choice reads the connection kind from the session, so kind 3 is lent for the call
    // and the real one put back. The data mode stays on afterwards.
    auto dataColumns = [this] {
        session_.gNcDataMode = true;
        const int32_t kept = session_.gConnKind;
        session_.gConnKind = 3;
        Set_NcListColumns();
        session_.gConnKind = kept;
    };
    LockScope lock(*this, lvwNcFile);
    NcCommands::Listing listing(*commands_);
    try {
        lvwNcFile->setSorted(false);
        Show_StatusMessage(25);
        const int32_t mcnNo = session_.gSourceNo;
        if (!ctx_.gConfMcn) throw foundation::makeRtError(foundation::kErrInvalidArgument);
        session_.gCncType = ctx_.gConfMcn->McnInfo.CncType;
        session_.gCncFamily = foundation::modNcProg_GetCncFamily(session_.gCncType);
        const auto paths = static_cast<int16_t>(ctx_.gConfMcn->McnInfo.ControlPath);
        foundation::clsOptDataDirB options;
        if (ctx_.gCncDataCol) ctx_.gCncDataCol->pOptDataDirB(options);

        std::vector<foundation::DataTypePath> entries;
        std::vector<foundation::DataFileName> items;
        // Starting at -1 makes a missing library count as a failed read: the columns appear, but
        // listRead is not called.
        int32_t count = -1;
        if (comm::QelCommLib* comm = transfer_.comm()) {
            const bool folderFamily = session_.gCncFamily == "KR64e" || session_.gCncFamily == "KR8eV";
            count = folderFamily ? comm->QelComm_AllDataDirectory2B(mcnNo, paths, listFile, options, entries)
                                 : comm->QelComm_AllDataDirectoryA2(mcnNo, paths, listFile, entries);
            // The converter must match the directory call above. Its result replaces the count, so
            // a negative conversion is handled like a failed read.
            if (count > 0)
                count = folderFamily ? foundation::modNcProg_Convert_DataFileNameB(ctx_, entries, items)
                                     : foundation::modNcProg_Convert_DataFileNameA(ctx_, entries, items);
        }
        dataColumns();
        if (count >= 0) {
            if (!items.empty()) {
                Progress_Start(1, static_cast<int32_t>(entries.size()));
                for (const foundation::DataFileName& item : items) Add_NcDataFileList(item);
                Progress_End();
            }
            commands_->listRead();
            Set_NcStatusBar(session_.gCncType, "Marlo1ETHER", true);
        }
    } catch (...) {
        reportNcError("Comm_DataFolder");
        // The exception may have come before the columns were set, so they are set here as well.
        dataColumns();
    }
    // The library reads its listing back; nothing of it stays behind.
    std::error_code ec;
    // Standing after the handler, this runs on success and failure alike. The error_code form does
    // not throw if the file was never written.
    std::filesystem::remove(listFile, ec);
    lvwNcFile->setSorted(true);
    Show_StatusMessage(12);
}

void FrmQelMain::Add_NcDataFileList(const foundation::DataFileName& item) {
    if (item.sFileName.empty()) return;
    FileListRow row;
    row.text = qs(item.sFileName);
    if (ctx_.gCncDataCol) row.sub[0] = qs(ctx_.gCncDataCol->pGetTypeDispFromDataName(item.sFileName));
    row.sub[1] = qs(NcPathNoText(item.nPathNo));
    row.iconKey = "NC_DATA";
    lvwNcFile->addItem(std::move(row));
}

// ---- Columns ----

void FrmQelMain::Set_NcListColumns() {
    NcColumnInputs in;
    in.connKind = session_.gConnKind;
    in.connMcnNo = session_.gConnMcnNo;
    in.mcdTextArea = foundation::modNcProg_IsMcdTextArea(session_);
    in.cncFamily = session_.gCncFamily;
    in.cncMemUnit = session_.gDirBSizeUnit;
    FileListModel* model = lvwNcFile->model();
    const bool hasColumns = !model->headers().isEmpty() && !model->headers().first().isEmpty();
    // Unchanged inputs leave headers and rows untouched, so a caller cannot count on this method
    // to empty the list.
    if (ncColumnMemory_.same(in) && hasColumns) return;

    // Cells are stored by position, so old rows would stand under the wrong captions.
    clearNcList();
    const NcColumnSet set = NcListColumnSet(in, [this](int32_t n) { return text(n); });
    QStringList headers;
    for (const NcColumn& c : set.columns) headers << qs(c.caption);
    model->setHeaders(headers);
    QTreeView* details = lvwNcFile->detailView();
    // Widths are in units of nine letters W of the list's font. If W is 10 pixels wide, the unit
    // is 90 and a widthU of 1.5 gives 135 pixels.
    const int unit = 9 * QFontMetrics(details->font()).horizontalAdvance(QStringLiteral("W"));
    // Five columns are gone through even if the set is smaller, to clear marks of the previous
    // set: with three columns, 3 and 4 become non-numeric.
    for (int i = 0; i < 5; ++i) model->setNumericColumn(i, i < static_cast<int>(set.columns.size()) && set.columns[i].right);
    for (int i = 0; i < static_cast<int>(set.columns.size()); ++i)
        details->setColumnWidth(i, static_cast<int>(set.columns[static_cast<size_t>(i)].widthU * unit));
    details->header()->setVisible(!set.columns.empty());

    for (int i = 0; i <= 6; ++i) {
        QAction* a = menuItem("mnuViewLowerArrange", static_cast<int16_t>(i));
        if (!a) continue;
        const NcArrangeItem& item = set.arrange[static_cast<size_t>(i)];
        // A hidden item falls back to text 69 plus its index, for example 71 for item 2.
        a->setText(qs(text(item.visible ? item.captionText : 69 + i)));
        a->setVisible(item.visible);
        a->setEnabled(i == 0 || set.itemsEnabled);
    }
    if (set.setsTextArea) ncColumnMemory_.textArea = set.textArea;
    // A sort key that disappeared gives way to sorting by name.
    for (int i = 1; i <= 6; ++i) {
        QAction* a = menuItem("mnuViewLowerArrange", static_cast<int16_t>(i));
        if (!a || !a->isChecked() || set.arrange[static_cast<size_t>(i)].visible) continue;
        a->setChecked(false);
        if (QAction* first = menuItem("mnuViewLowerArrange", 0)) first->setChecked(true);
        // The session counts sort items from 1, so 1 stands for menu item 0.
        session_.gLowerSortItem = 1;
    }
    // The memory is asked before the lines below write to it, since they could change its answer.
    if (!ncColumnMemory_.initial()) Set_LowerSortItem(session_.gLowerSortItem, false);
    ncColumnMemory_.connKind = in.connKind;
    ncColumnMemory_.family = in.cncFamily;
}

}  // namespace qel::window::ui
