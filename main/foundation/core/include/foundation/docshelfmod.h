#pragma once
// The paged PC file list: the directory-listing library (libDocshelf.so, bound by name at
// the first call) writes the whole sorted listing of a folder into the list file
// "NcProgList.Tmp" in the private per-user folder; the list is then read back record by
// record from the first record of the page shown. Failures are shown in the module's own
// box (codes 4864-4871) and turned into a false, 0 or negative result.
#include <cstdint>
#include <cstdio>
#include <string>

namespace qel::foundation {

class PromptService;

// Error codes of the module's box.
enum DocshelfError : int32_t {
    kDocshelfNotInitialized = 4864,
    kDocshelfNotCreated = 4865,
    kDocshelfNotOpen = 4866,
    kDocshelfCreateFailed = 4867,
    kDocshelfOpenFailed = 4868,
    kDocshelfReadFailed = 4870,
    kDocshelfTooFewRecords = 4871,
};

// One record of the list file.
struct DocshelfRecord {
    std::string name;
    std::string extension;
    int32_t number = 0;
    int64_t size = 0;
    std::string date;
    std::string time;
    std::string attributes;  // "D" anywhere (any case) marks a folder
    std::string lastText;
};

// Settings and state of the module, one per program.
struct DocshelfModule {
    explicit DocshelfModule(PromptService& prompt, std::string libraryName = "libDocshelf.so")
        : prompt(prompt), libraryName(std::move(libraryName)) {}
    ~DocshelfModule();
    DocshelfModule(const DocshelfModule&) = delete;
    DocshelfModule& operator=(const DocshelfModule&) = delete;

    PromptService& prompt;
    std::string libraryName;

    // Settings (the main window changes some before it lists a folder).
    std::string gDocshelfPattern = "*.*";
    int32_t gDocshelfAttributes = 2209;
    int32_t gDocshelfFieldMask = 31;
    int32_t gDocshelfSortKey = 0;
    int32_t gDocshelfSortOptions = 56;
    std::string gDocshelfListFile;

    // State.
    bool initialized = false;
    int32_t language = 1033;
    bool listCreated = false;
    bool listOpen = false;
    int32_t recordCount = 0;
    std::FILE* file = nullptr;
};

// Language 1041 gives Japanese boxes, anything else English. The list file lies in folder,
// the process's private temporary folder (empty: userfolders::temporaryFolder()). False, and
// not initialised, where there is no such folder: the list file never goes without one.
bool Docshelf_Initialize(DocshelfModule& m, int32_t language, std::string folder = {});
// The number of records written, or the library's negative error (after the box).
int32_t Docshelf_DirList_Create(DocshelfModule& m, const std::string& pattern, int32_t sortKey);
int32_t Docshelf_DirList_GetCount(DocshelfModule& m);
// Opens the list at record first (from 1; 1 or beyond the count: the first record).
bool Docshelf_DirList_Open(DocshelfModule& m, int32_t first);
bool Docshelf_DirList_GetNext(DocshelfModule& m, DocshelfRecord& record);
void Docshelf_DirList_Close(DocshelfModule& m);

// detail: the number or text the box shows for 4868, 4870 and 4871 ("" or "0": none).
void Docshelf_ShowError(DocshelfModule& m, int32_t code, int32_t systemError, const std::string& detail);
std::string Docshelf_GetSystemErrText(const DocshelfModule& m, int32_t code);
std::string Docshelf_GetMsgText(const DocshelfModule& m, int32_t n);

// The leading number of a field, rounded half to even; 0 when it starts with none.
int64_t Docshelf_ReadNumber(const std::string& field);

}  // namespace qel::foundation
