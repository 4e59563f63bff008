// The PC list: one page of the current source's folder listing, its items and columns,
// the page text, and what the other parts of the window ask of the lists' selection and
// of a desktop drop.
#include "window/pclist.h"
#include "window/settings.h"
#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"

#include "foundation/cncdatacol.h"
#include "foundation/maincontext.h"
#include "foundation/rterror.h"
#include "foundation/ui/ncprogui.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMimeData>
#include <QSlider>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <exception>

namespace qel::window::ui {

using comm::ui::qs;
using foundation::ui::str;

namespace {

// Read_PcFileList uses this test twice, once to count the leading dot records and once to keep any
// later one out of the list.
bool isDots(const std::string& name) { return name == "." || name == ".."; }

// Puts the lister's attribute mask and options back however the listing ends.
class DocshelfSettingsScope {
public:
    // Copies the present values, so the scope has to be opened before the mask or the options are
    // changed.
    explicit DocshelfSettingsScope(foundation::DocshelfModule& m)
        : m_(m), attributes_(m.gDocshelfAttributes), options_(m.gDocshelfSortOptions) {}
    ~DocshelfSettingsScope() {
        m_.gDocshelfAttributes = attributes_;
        m_.gDocshelfSortOptions = options_;
    }
    // A copy would write the saved values back a second time, so copying is ruled out.
    DocshelfSettingsScope(const DocshelfSettingsScope&) = delete;
    DocshelfSettingsScope& operator=(const DocshelfSettingsScope&) = delete;

private:
    foundation::DocshelfModule& m_;
    int32_t attributes_;
    int32_t options_;
};

}  // namespace

// Returns the number of records, with "." and ".." still among them, or -1 if no node is current
// or an exception was shown to the user. With relist the listing is built again; without it only
// the count of the present listing is asked for. Either way the folder and the list's tag are
// worked out anew.
int32_t FrmQelMain::Get_FileListNum2(bool relist) {
    DocshelfSettingsScope keep(docshelf_);
    // Both strings stand outside the try so that the catch can show the pattern, or the folder if
    // the failure came before the pattern was built.
    std::string folder;
    std::string pattern;
    try {
        const int32_t kind = session_.gSourceKind;
        if (kind == foundation::kSourceMachine || kind == foundation::kSourceFtp ||
            kind == foundation::kSourceMyComputer) {
            QTreeWidgetItem* node = tvwSource->currentItem();
            if (!node) return -1;
            folder = node->data(0, foundation::ui::kNodeKeyRole).toByteArray().toStdString();
            if (session_.gConnKind >= 0 && session_.gConnKind <= 2) {
                docshelf_.gDocshelfAttributes = kPcListAttributes;
                // Pages are cut by record position, so the direction has to go to the lister
                // itself: sorting the rows shown afterwards cannot move an entry to another page.
                docshelf_.gDocshelfSortOptions = kPcListOptions + (lvwFile->SortOrder() == 1 ? kPcListDescending : 0);
            }
        } else {
            // A registered folder: never offered as a source, kept for the numbering.
            folder = session_.gSourceFolder;
        }
        // Must be set before rows are added: Add_FileListCommon builds the key of each folder row
        // from this tag.
        lvwFile->setTag(qs(folder));
        pattern = PcListPattern(folder);
        const int32_t sortKey = PcListSortKey(session_.gUpperSortItem);
        return relist ? foundation::Docshelf_DirList_Create(docshelf_, pattern, sortKey)
                      : foundation::Docshelf_DirList_GetCount(docshelf_);
    } catch (const std::exception& e) {
        ctx_.prompt.show((pattern.empty() ? folder : pattern) + "\r\n" + e.what(), "", foundation::kPromptOk);
        return -1;
    }
}

// Reads one page in two passes over the listing: the first counts the leading dot records, the
// second starts at the page's first record and adds the rows. Page 0 stands for page 1. Without
// relist the listing already built is used, which is enough for turning a page.
void FrmQelMain::Read_PcFileList(int32_t page, bool relist) {
    Lock_Screen(true);
    lvwFile->setSorted(false);
    lvwFile->clearItems();
    // The screen has been locked above, so a return that skips both this and the method's normal
    // end would leave it locked. Rows added before the failure stay in the list.
    auto failureExit = [this] {
        progress_.Progress_End();
        applyProgressBar();
        Show_StatusMessage(0);
        Lock_Screen(false);
        lvwFile->update();
    };
    // The limit is the page count of the previous reading. While that count is 0 only page 0
    // passes, so a first reading has to ask for page 0, not 1.
    if (page > session_.gPcPageCount || page < 0) {
        Show_ErrorMessage(8449, 0, std::to_string(page));
        failureExit();
        return;
    }
    if (page == 0) page = 1;
    const int32_t kind = session_.gSourceKind;
    if (kind != foundation::kSourceMachine && kind != foundation::kSourceFolder && kind != foundation::kSourceFtp &&
        kind != foundation::kSourceMyComputer) {
        Show_ErrorMessage(8448, 0, std::to_string(kind));
        failureExit();
        return;
    }
    Show_PcPageInfo(false);
    Show_StatusMessage(2);

    const int32_t records = Get_FileListNum2(relist);
    if (records < 0) {
        Show_PcPageInfo(false);
        failureExit();
        return;
    }
    // The "." and ".." records lead a listing of subfolders: they take no place on a page,
    // so no entry is ever pushed beyond the last page.
    int32_t dots = 0;
    if (records > 0) {
        if (!foundation::Docshelf_DirList_Open(docshelf_, 1)) {
            failureExit();
            return;
        }
        foundation::DocshelfRecord record;
        // Two records at most are looked at, and the first ordinary name ends the search. A
        // listing without dot records therefore gives 0.
        for (int32_t i = 0; i < 2 && i < records; ++i) {
            if (!foundation::Docshelf_DirList_GetNext(docshelf_, record)) {
                failureExit();
                return;
            }
            if (!isDots(record.name)) break;
            ++dots;
        }
        foundation::Docshelf_DirList_Close(docshelf_);
    }
    const int32_t size = EffectivePageSize(session_.gMaxFileOnePage);
    const int32_t count = records - dots;
    int32_t first = 0, last = -1;
    if (count > 0) {
        const int32_t pages = Get_PcPageCount(count, size);
        // A folder listed again may have shrunk: if page 5 is wanted and 3 pages are left, page 3
        // is shown.
        if (page > pages) page = pages;
        const int32_t n = Get_PcPageFileCount(count, page, size);
        // Positions count the dot records, page numbers do not. With 2 dot records, a top number
        // of 41 and 40 files on the page, first is 43 and last is 82; the loop below then runs
        // from 42 to 81, which is 40 records.
        first = dots + Get_PcPageTopNo(page, size);
        last = first + n - 1;
        // Stored before any row is read, because Show_PcPageInfo takes the page numbers from the
        // session.
        session_.gPcFileCount = count;
        session_.gPcPageFileCount = n;
        session_.gPcPageCount = pages;
        session_.gPcPageNo = page;
    } else {
        session_.gPcFileCount = 0;
        session_.gPcPageFileCount = 0;
        session_.gPcPageCount = 0;
        session_.gPcPageNo = 0;
    }
    Show_PcPageInfo(true);
    Show_StatusMessage(1);

    if (count > 0) {
        Progress_Start(first - 1, last);
        if (!foundation::Docshelf_DirList_Open(docshelf_, first)) {
            failureExit();
            return;
        }
        foundation::DocshelfRecord record;
        for (int32_t i = first - 1; i <= last - 1; ++i) {
            if (!foundation::Docshelf_DirList_GetNext(docshelf_, record)) {
                failureExit();
                return;
            }
            // A dot record found further down is skipped without an error. A negative result,
            // which an empty name also gives, ends the whole reading.
            if (!isDots(record.name) && Add_FileListCommon(record.name, record.extension, record.size, record.date,
                                                           record.time, record.attributes, session_.gConnKind) < 0) {
                failureExit();
                return;
            }
            Progress_Set(i);
        }
        foundation::Docshelf_DirList_Close(docshelf_);
        Progress_End();
    }

    // The list sorts the page once; folders then go first in ascending order, last in
    // descending order.
    lvwFile->setSorted(true);
    Sort_ListView(lvwFile, lvwFile->SortOrder() == 0 ? kFolderTag : "");
    // The planned number gives way to the rows really in the list, which is smaller if a dot
    // record was skipped.
    session_.gPcPageFileCount = lvwFile->itemCount();
    Show_StatusMessage(10);
    Lock_Screen(false);
    lvwFile->update();
}

// Page 2 of 5 adds "2/5" to the label; without showNumbers, or with no pages, the label stands
// alone.
void FrmQelMain::Show_PcPageInfo(bool showNumbers) {
    std::string t = text(230);
    if (showNumbers && session_.gPcPageCount > 0 && session_.gPcPageNo > 0)
        t += std::to_string(session_.gPcPageNo) + "/" + std::to_string(session_.gPcPageCount);
    sbarMain->setPanelText(2, qs(t));
    sbarMain->repaintNow();
    // Goes through setPageSlider, which holds back the slider's change event; otherwise showing
    // the page number would ask for another reading.
    if (session_.gPcPageCount > 1) setPageSlider(session_.gPcPageCount, session_.gPcPageNo);
    Arrange_Controls();
}

// Returns the number of rows now in the list, or -1 for an empty name or after an exception, which
// is reported here and not passed on.
int32_t FrmQelMain::Add_FileListCommon(const std::string& name, const std::string& extension, int64_t size,
                                       const std::string& date, const std::string& time,
                                       const std::string& attributes, int32_t connKind) {
    if (name.empty()) return -1;
    try {
        // Without a data collection the answer is false for each name. The details the lookup
        // fills in are dropped, as only the yes or no counts.
        auto isDataName = [this](const std::string& n) {
            foundation::clsCncDataInfo info;
            return ctx_.gCncDataCol && ctx_.gCncDataCol->pGetDataInfoFromDataName(n, info);
        };
        const PcEntryKind kind =
            Classify_PcEntry(name, extension, attributes, connKind, isDataName, session_.gMainExt, strCloseIcon);
        FileListRow row;
        row.text = qs(name);
        row.iconKey = qs(kind.iconKey);
        // Only folder rows carry the tag and a key; the tag is what Sort_ListView is given to put
        // folders first.
        if (kind.folder) {
            row.tag = kFolderTag;
            row.key = qs(PcFolderItemKey(str(lvwFile->Tag()), name));
        }
        // The order of the three texts must match the headers of Set_PcListColumns, which marks
        // column 2, the size, as numeric.
        row.sub[0] = qs(text(kind.typeText));
        row.sub[1] = qs(Format_PcSize(size, kind.folder));
        row.sub[2] = qs(date + " " + time);
        lvwFile->addItem(std::move(row));
        return lvwFile->itemCount();
    } catch (const std::exception& e) {
        ctx_.gPendingErrMsg = e.what();
        foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", "Add_FileListCommon", "", nullptr);
        return -1;
    }
}

void FrmQelMain::Set_PcListColumns() {
    lvwFile->clearItems();
    const QFontMetrics fm(font());
    // The widths are multiples of nine letters W in the window's font. If a W is 11 pixels wide, w
    // is 99, and a factor of 1.5 gives 148.5, which the added 0.5 rounds to 149.
    const double w = 9.0 * fm.horizontalAdvance(QStringLiteral("W"));  // pixels
    lvwFile->model()->setHeaders({qs(text(223)), qs(text(225)), qs(text(228) + "(" + text(235) + ")"),
                                  qs(text(229))});
    lvwFile->model()->setNumericColumn(2, true);
    QHeaderView* header = lvwFile->detailView()->header();
    const double widths[] = {2.5, 1.5, 1.5, 2.5};
    for (int c = 0; c < 4; ++c) header->resizeSection(c, static_cast<int>(widths[c] * w + 0.5));
    // The PC list sorts by name, type, size or date only.
    for (int16_t index : {1, 3, 4}) {
        QAction* item = menuItem("mnuViewUpperArrange", index);
        if (!item) continue;
        // A hidden entry must not keep the check mark, or the menu would show no choice, so entry
        // 0 takes it.
        if (item->isChecked()) {
            item->setChecked(false);
            if (QAction* byName = menuItem("mnuViewUpperArrange", 0)) byName->setChecked(true);
        }
        item->setVisible(false);
    }
}

// ---- Selection ----

int32_t FrmQelMain::Get_ListSelectionKind(const FileListView* list) const {
    return ListSelectionKind(*list, list->focusedRow());
}

bool FrmQelMain::Check_FileSelected(const FileListView* list) const {
    return FileSelected(*list, list->focusedRow());
}

std::string FrmQelMain::Get_SelectedPcIcon() const {
    const int row = lvwFile->focusedRow();
    // Focus and selection are separate: a row can have the focus without being selected, and then
    // the result is empty, as it is with no focused row.
    if (row < 0 || !lvwFile->isSelected(row)) return {};
    return str(lvwFile->model()->row(row).iconKey);
}

std::string FrmQelMain::Get_SelectedPcFilePath() const {
    const int row = lvwFile->focusedRow();
    if (row < 0 || !lvwFile->isSelected(row)) return {};
    // A registered folder has its own path in the session; for the other source kinds the current
    // PC folder is used.
    const std::string folder =
        session_.gSourceKind == foundation::kSourceFolder ? session_.gSourceFolder : session_.gPcFolder;
    return PcFolderItemKey(folder, lvwFile->text(row));
}

int32_t FrmQelMain::Get_DraggedFiles(const QMimeData* data, std::vector<foundation::DroppedFile>& files,
                                     std::vector<std::string>* vanished) const {
    std::vector<std::string> paths;
    if (data && data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        for (const QUrl& url : urls) {
            // Only files of this computer; anything else is passed over.
            std::string path = foundation::ui::localPath(url);
            if (!path.empty()) paths.push_back(std::move(path));
        }
    }
    // The kind comes from the local paths alone, so null data or a drop without local files passes
    // an empty list. If vanished is given, it is emptied first and filled only for kind 0.
    const int32_t kind = DraggedFiles(paths, files);
    if (vanished) {
        vanished->clear();
        // Nothing found: the paths dropped are gone.
        if (kind == 0) *vanished = paths;
    }
    return kind;
}

}  // namespace qel::window::ui
