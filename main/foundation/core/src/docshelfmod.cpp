/*
 * Has a loaded library write a folder listing to a text file, then hands the records back one at a
 * time. The calls go in the order Docshelf_Initialize, Docshelf_DirList_Create,
 * Docshelf_DirList_Open, then Docshelf_DirList_GetNext for each record and Docshelf_DirList_Close.
 * What they share is held in the caller's DocshelfModule, whose flags initialized, listCreated and
 * listOpen tell each step whether the one before it has succeeded. A call made too early shows a
 * message box through Docshelf_ShowError and returns false or 0.
 */
#include "foundation/docshelfmod.h"

#include "foundation/dynlib.h"
#include "foundation/errcode.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/scruty.h"
#include "foundation/struty.h"
#include "platform/syserr.h"
#include "platform/folders.h"
#include "platform/userfolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

namespace qel::foundation {
namespace {

using GetDirectoryListFn = int32_t (*)(const char*, int32_t, int32_t, int32_t, int32_t, const char*);
using GetSystemErrorFn = int32_t (*)(int32_t);

// Keeps one DynamicLibrary per name until the program ends, so the reference stays good and later
// listings reuse a library that is already loaded.
DynamicLibrary& library(const std::string& name) {
    static std::map<std::string, std::unique_ptr<DynamicLibrary>> libs;
    auto& lib = libs[name];
    if (!lib) lib = std::make_unique<DynamicLibrary>(name);
    return *lib;
}

struct Texts {
    int32_t n;
    const char* english;
    const char* japanese;
};

constexpr Texts kMsgTexts[] = {
    {4900, "File operation error", "ファイル操作エラー"},
    {4901, "Failed to open the file list.", "ファイルリストのオープンに失敗しました。"},
    {4902, "Failed to create the file list.", "ファイルリストの作成に失敗しました。"},
    {4903, "Failed to read the file list.", "ファイルリストの読み込みに失敗しました。"},
    {4910, "The file listing module is not initialized.", "ファイル一覧モジュールが初期化されていません。"},
    {4911, "The file list has not been created yet.", "ファイルリストがまだ作成されていません。"},
    {4912, "The file list is not open yet.", "ファイルリストがまだオープンされていません。"},
    {4913, "The file list has too few records.", "ファイルリストのレコード数が不足しています。"},
    {4980, "Error number: ", "エラー番号: "},
    {4981, "Record count less than ", "レコード数不足: "},
    {4990, "Undefined error", "未定義のエラーです。"},
};

// Matched by exact code in Docshelf_GetSystemErrText; a code without a row is shown there as a hex
// number.
constexpr Texts kSystemTexts[] = {
    {0x10070001, "Insufficient service IDs.", "サービスIDが不足しています。"},
    {0x10070002, "Insufficient memory.", "メモリが不足しています。"},
    {0x10070003, "Failed to open a file.", "ファイルのオープンに失敗しました。"},
    {0x10070004, "Failed to access a file.", "ファイルのアクセスに失敗しました。"},
    {0x10070005, "Invalid sort option.", "ソートオプションが不正です。"},
};

std::string hexUpper(int32_t code) {
    char buf[16];
    // The cast prints a negative code as its 32-bit pattern, so -1 gives FFFFFFFF. That is at most
    // eight digits and fits the buffer.
    std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(code));
    return buf;
}

void closeFile(DocshelfModule& m) {
    if (m.file) std::fclose(m.file);
    // Clearing the pointer lets the destructor, Docshelf_Initialize and Docshelf_DirList_Close all
    // call this in any order without closing the same file twice.
    m.file = nullptr;
}

// One line without its CR LF; false at the end of the file (err 0) or on a read error.
bool readLine(std::FILE* f, std::string& line, int& err) {
    char* buf = nullptr;
    std::size_t cap = 0;
    // Cleared first so that an errno left by an earlier call is not reported as the reason for
    // this failure.
    errno = 0;
    ssize_t n = ::getline(&buf, &cap, f);
    err = 0;
    // getline returns -1 both at the end and on an error, and only feof tells them apart. A last
    // line without a newline still counts as a line and is returned.
    if (n < 0) {
        if (!std::feof(f)) err = errno ? errno : EIO;
        std::free(buf);
        return false;
    }
    line.assign(buf, static_cast<std::size_t>(n));
    std::free(buf);
    // The LF must go first, since the CR is at the back only after that. At most one of each is
    // removed.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

DocshelfModule::~DocshelfModule() { closeFile(*this); }

// Reads the number at the start of the field and stops at the first character that does not belong
// to it; a field without digits gives 0. Fractions are rounded to the nearest whole number, with
// an exact half going to the even one: 2.5 gives 2, 3.5 gives 4 and 2.51 gives 3.
int64_t Docshelf_ReadNumber(const std::string& field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    bool saturated = false;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        int digit = field[i] - '0';
        // Tested before multiplying, so value cannot overflow. With value 922337203685477580 a
        // next digit 7 still fits and gives kMax exactly, while an 8 sets saturated and ends the
        // counting.
        if (value > (kMax - digit) / 10)
            saturated = true;
        else if (!saturated)
            value = value * 10 + digit;
    }
    // The negative limit is -kMax, one above the smallest int64_t, so that a sign change of the
    // result is defined in either direction.
    if (saturated) return negative ? -kMax : kMax;
    if (i < field.size() && field[i] == '.') {
        ++i;
        int first = -1;
        bool restNonZero = false;
        for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
            if (first < 0)
                first = field[i] - '0';
            else if (field[i] != '0')
                restNonZero = true;
        }
        // value is still without its sign here, so halves round by magnitude and -3.5 becomes -4.
        if (first > 5 || (first == 5 && (restNonZero || (value & 1))))
            if (value < kMax) ++value;
    }
    return negative ? -value : value;
}

// May be called again to start afresh. The flag is cleared before anything can fail, so after a
// false return the other calls refuse to work. No box is shown for that failure.
bool Docshelf_Initialize(DocshelfModule& m, int32_t language, std::string folder) {
    closeFile(m);
    m.initialized = false;
    // The text lookups know only these two languages; any other number falls back to 1033, which
    // selects English.
    m.language = (language == 1033 || language == 1041) ? language : 1033;
    // The list file lives in the user's private folder: a shared folder would let others
    // read the listing or put their own file in its place.
    if (folder.empty()) folder = userfolders::temporaryFolder().path;
    if (folder.empty()) return false;
    m.gDocshelfPattern = "*.*";
    m.gDocshelfAttributes = 2209;
    // 31 is 1 + 2 + 4 + 8 + 16, so Docshelf_DirList_GetNext expects extension, number, size, date
    // with time, and attributes. Bit 256 is not set, which leaves lastText empty. The same mask
    // goes to the library, and the two sides must agree or the fields shift.
    m.gDocshelfFieldMask = 31;
    m.gDocshelfSortKey = 0;
    m.gDocshelfSortOptions = 56;
    m.gDocshelfListFile = folders::join(folder, "NcProgList.Tmp");
    m.listCreated = false;
    m.listOpen = false;
    m.recordCount = 0;
    m.initialized = true;
    return true;
}

// Returns the number of records, or a negative value on failure. A 0 stands for an empty list as
// well as for a module that is not initialized; in the second case a box has been shown.
int32_t Docshelf_DirList_Create(DocshelfModule& m, const std::string& pattern, int32_t sortKey) {
    if (!m.initialized) {
        Docshelf_ShowError(m, kDocshelfNotInitialized, 0, "");
        return 0;
    }
    int32_t result = 0;
    int32_t systemError = 0;
    try {
        DynamicLibrary& lib = library(m.libraryName);
        // The library is loaded by this first lookup, not by library(). A missing file and a
        // missing entry point both arrive as RtError in the handler below.
        auto list = reinterpret_cast<GetDirectoryListFn>(lib.symbol("Docshelf_GetDirectoryList"));
        auto sysErr = reinterpret_cast<GetSystemErrorFn>(lib.symbol("Docshelf_GetSystemError"));
        result = list(pattern.c_str(), m.gDocshelfAttributes, m.gDocshelfFieldMask, sortKey,
                      m.gDocshelfSortOptions, m.gDocshelfListFile.c_str());
        if (result < 0) systemError = sysErr(result);
    } catch (const RtError& e) {
        // The library itself is missing: the same box, with the loader's reason.
        m.listCreated = false;
        m.prompt.show(Docshelf_GetMsgText(m, 4902) + "\r\r" + e.description, Docshelf_GetMsgText(m, 4900),
                      kPromptWarning);
        return -1;
    }
    if (result < 0) {
        m.listCreated = false;
        Docshelf_ShowError(m, kDocshelfCreateFailed, systemError, "");
        return result;
    }
    // Pattern, sort key and count are stored only after success, so they describe the list last
    // created and not a failed attempt.
    m.gDocshelfPattern = pattern;
    m.listCreated = true;
    m.gDocshelfSortKey = sortKey;
    m.recordCount = result;
    return result;
}

int32_t Docshelf_DirList_GetCount(DocshelfModule& m) {
    if (!m.initialized) {
        Docshelf_ShowError(m, kDocshelfNotInitialized, 0, "");
        return 0;
    }
    if (!m.listCreated) {
        Docshelf_ShowError(m, kDocshelfNotCreated, 0, "");
        return 0;
    }
    return m.recordCount;
}

// first counts from 1. The file is opened anew on each call, so opening again goes back to the
// start of the list.
bool Docshelf_DirList_Open(DocshelfModule& m, int32_t first) {
    if (!m.initialized) {
        Docshelf_ShowError(m, kDocshelfNotInitialized, 0, "");
        return false;
    }
    if (!m.listCreated) {
        Docshelf_ShowError(m, kDocshelfNotCreated, 0, "");
        return false;
    }
    closeFile(m);
    m.listOpen = false;
    m.file = std::fopen(m.gDocshelfListFile.c_str(), "rb");
    if (!m.file) {
        Docshelf_ShowError(m, kDocshelfOpenFailed, 0, systemErrorText(errno));
        return false;
    }
    m.listOpen = true;
    // With first = 3 two lines are read and dropped, and the next Docshelf_DirList_GetNext returns
    // the third record. A value below 2 or above recordCount skips nothing, and reading begins at
    // record 1.
    if (first > 1 && first <= m.recordCount) {
        std::string line;
        int err = 0;
        for (int32_t i = 1; i < first; ++i) {
            if (readLine(m.file, line, err)) continue;
            if (err != 0)
                Docshelf_ShowError(m, kDocshelfOpenFailed, 0, systemErrorText(err));
            else
                Docshelf_ShowError(m, kDocshelfTooFewRecords, 0, std::to_string(first));
            // Closed again so that a caller who ignores the false result gets the "not open"
            // message and not a record from the wrong position.
            Docshelf_DirList_Close(m);
            return false;
        }
    }
    return true;
}

// Takes one line apart from left to right. Reaching the end of the file also shows a box and
// returns false, so callers should limit their loop by Docshelf_DirList_GetCount and not read
// until it fails.
bool Docshelf_DirList_GetNext(DocshelfModule& m, DocshelfRecord& record) {
    if (!m.initialized) {
        Docshelf_ShowError(m, kDocshelfNotInitialized, 0, "");
        return false;
    }
    if (!m.listOpen || !m.file) {
        Docshelf_ShowError(m, kDocshelfNotOpen, 0, "");
        return false;
    }
    std::string line;
    int err = 0;
    if (!readLine(m.file, line, err)) {
        if (err != 0)
            Docshelf_ShowError(m, kDocshelfReadFailed, 0, systemErrorText(err));
        else
            Docshelf_ShowError(m, kDocshelfTooFewRecords, 0, "0");
        return false;
    }
    // Fields whose mask bit is off must come back empty and not keep values from the caller's
    // previous record.
    record = DocshelfRecord{};
    std::string errorText;
    record.name = StrUty_Get_NextKey2(line, ",", errorText);
    if (errorText.empty() && (m.gDocshelfFieldMask & 1)) record.extension = StrUty_Get_NextKey2(line, ",", errorText);
    if (!errorText.empty()) {
        m.prompt.show(errorText, "", kPromptOk);
        return false;
    }
    // A name is one entry of the listed folder: a path separator or NUL in it is damage
    // (or a planted line), never a name to act on.
    if (record.name.find('/') != std::string::npos || record.name.find('\0') != std::string::npos) {
        Docshelf_ShowError(m, kDocshelfReadFailed, 0, "Invalid file name in the list.");
        return false;
    }
    const int32_t mask = m.gDocshelfFieldMask;
    if (mask & 2) {
        int64_t v = Docshelf_ReadNumber(ScrUty_GetNextToken(line, ","));
        // Checked in 64 bits before narrowing: 3000000000 would otherwise turn into a negative
        // number. Longer digit strings are caught too, as Docshelf_ReadNumber stops at the int64_t
        // limit.
        if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
            Docshelf_ShowError(m, kDocshelfReadFailed, 0, rtErrorText(kErrOverflow));
            return false;
        }
        record.number = static_cast<int32_t>(v);
    }
    if (mask & 4) record.size = Docshelf_ReadNumber(ScrUty_GetNextToken(line, ","));
    // One bit stands for two fields. Both must be taken off the line, or the attributes would be
    // read from the wrong place.
    if (mask & 8) {
        record.date = ScrUty_GetNextToken(line, ",");
        record.time = ScrUty_GetNextToken(line, ",");
    }
    if (mask & 16) record.attributes = ScrUty_GetNextToken(line, ",");
    if (mask & 256) record.lastText = ScrUty_GetNextToken(line, ",");
    return true;
}

// Calling it twice does no harm, and the list itself stays created, so Docshelf_DirList_Open can
// follow without a new listing.
void Docshelf_DirList_Close(DocshelfModule& m) {
    if (!m.initialized) Docshelf_ShowError(m, kDocshelfNotInitialized, 0, "");
    else closeFile(m);
    m.listOpen = false;
}

// systemError is used for a failed creation and for unknown codes; detail is used for open and
// read failures and for too few records. Whatever is passed in the other cases is ignored.
void Docshelf_ShowError(DocshelfModule& m, int32_t code, int32_t systemError, const std::string& detail) {
    const std::string cr = "\r";
    std::string text;
    switch (code) {
    case kDocshelfNotInitialized: text = Docshelf_GetMsgText(m, 4910); break;
    case kDocshelfNotCreated: text = Docshelf_GetMsgText(m, 4911); break;
    case kDocshelfNotOpen: text = Docshelf_GetMsgText(m, 4912); break;
    case kDocshelfCreateFailed:
        text = Docshelf_GetMsgText(m, 4902) + cr + cr + Docshelf_GetSystemErrText(m, systemError);
        break;
    case kDocshelfOpenFailed: text = Docshelf_GetMsgText(m, 4901) + cr + cr + detail; break;
    case kDocshelfReadFailed: text = Docshelf_GetMsgText(m, 4903) + cr + cr + detail; break;
    case kDocshelfTooFewRecords:
        text = Docshelf_GetMsgText(m, 4913);
        // Docshelf_DirList_GetNext passes "0" to leave out the count. Docshelf_DirList_Open passes
        // the wanted record, so first = 3 adds "Record count less than 3".
        if (!detail.empty() && detail != "0") text += cr + cr + Docshelf_GetMsgText(m, 4981) + detail;
        break;
    default:
        text = Docshelf_GetMsgText(m, 4990) + cr + cr + Docshelf_GetMsgText(m, 4980) + ErrCode_HexText(systemError);
        break;
    }
    m.prompt.show(text, Docshelf_GetMsgText(m, 4900), kPromptWarning);
}

std::string Docshelf_GetMsgText(const DocshelfModule& m, int32_t n) {
    for (const Texts& t : kMsgTexts)
        if (t.n == n) return m.language == 1041 ? t.japanese : t.english;
    return {};
}

std::string Docshelf_GetSystemErrText(const DocshelfModule& m, int32_t code) {
    for (const Texts& t : kSystemTexts)
        if (t.n == code) return m.language == 1041 ? t.japanese : t.english;
    // Only Japanese has a text of its own for 0x1007FFFF; in English that code is printed in hex
    // like other unknown ones.
    if (m.language == 1041) {
        if (code == 0x1007FFFF) return "未定義のエラーです。";
        return "未定義のエラー番号: 0x" + hexUpper(code);
    }
    return "Undefined Error: 0x" + hexUpper(code);
}

}  // namespace qel::foundation
