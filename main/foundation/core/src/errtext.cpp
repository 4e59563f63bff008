/*
 * Turns run-time error numbers into English or Japanese text and system errno values into those
 * numbers. rtErrorFromErrno makes the error where a system call failed, and ErrText words it later
 * in the language that languageInUse reports.
 */
#include "foundation/errtext.h"

#include "foundation/maincontext.h"

#include <cerrno>

namespace qel::foundation {
namespace {

struct ErrRow {
    int32_t number;
    const char* english;
    const char* japanese;
};

constexpr ErrRow kRows[] = {
    {kErrInvalidArgument, "Invalid procedure call or argument", "プロシージャの呼び出し、または引数が不正です。"},
    {kErrOverflow, "Overflow", "オーバーフローしました。"},
    {kErrOutOfMemory, "Out of memory", "メモリが不足しています。"},
    {kErrSubscript, "Subscript out of range", "インデックスが有効範囲にありません。"},
    {kErrTypeMismatch, "Type mismatch", "型が一致しません。"},
    {kErrBadFileName, "Bad file name or number", "ファイル名または番号が不正です。"},
    {kErrFileNotFound, "File not found", "ファイルが見つかりません。"},
    {kErrFileAlreadyOpen, "File already open", "ファイルは既に開かれています。"},
    {kErrDeviceIo, "Device I/O error", "デバイス I/O エラーです。"},
    {kErrFileExists, "File already exists", "既に同名のファイルが存在しています。"},
    {kErrDiskFull, "Disk full", "ディスクの空き容量が不足しています。"},
    {kErrPastEnd, "Input past end of file", "ファイルにこれ以上データがありません。"},
    {kErrTooManyFiles, "Too many files", "ファイルが多すぎます。"},
    {kErrPermissionDenied, "Permission denied", "書き込みできません。"},
    {kErrPathFileAccess, "Path/File access error", "パス名またはファイル名が無効です。"},
    {kErrPathNotFound, "Path not found", "パスが見つかりません。"},
    {kErrObjectNotSet, "Object variable or With block variable not set",
     "オブジェクト変数または With ブロック変数が設定されていません。"},
    {kErrEntryPoint, "Can't find DLL entry point", "DLL エントリ ポイントが見つかりません。"},
    {kErrDuplicateKey, "This key is already associated with an element of this collection",
     "このキーは既にこのコレクションの要素に割り当てられています。"},
};

// Several errno values share one number, so the original cannot be recovered from the result:
// EACCES, EPERM and EROFS all become kErrPermissionDenied.
int32_t numberForErrno(int err) {
    switch (err) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EEXIST: return kErrFileExists;
    case EACCES:
    case EPERM:
    case EROFS: return kErrPermissionDenied;
    case ENOSPC:
    case EDQUOT: return kErrDiskFull;
    case EMFILE:
    case ENFILE: return kErrTooManyFiles;
    case EIO: return kErrDeviceIo;
    case ENAMETOOLONG: return kErrBadFileName;
    case EINVAL: return kErrInvalidArgument;
    case ENOMEM: return kErrOutOfMemory;
    default: return kErrPathFileAccess;  // busy, not empty, a folder, a loop, ...
    }
}

}  // namespace

// An unknown number gives an empty string, which ErrText takes as the sign to use the error's own
// description.
std::string rtErrorDescription(int32_t number, int32_t language) {
    for (const ErrRow& row : kRows)
        if (row.number == number) return language == 1041 ? row.japanese : row.english;
    return {};
}

RtError rtErrorFromErrno(int err) {
    int32_t number = numberForErrno(err);
    // The description is stored in English; ErrText looks it up again by number when another
    // language is wanted.
    return RtError(number, rtErrorDescription(number, 1033));
}

// The table's text wins over the error's own. A "File not found" error that also names the file is
// therefore shown without that name, and callers who need it must read description directly.
std::string ErrText(const RtError& err, int32_t language) {
    std::string text = rtErrorDescription(err.number, language);
    return text.empty() ? err.description : text;
}

int32_t languageInUse(const MainContext& ctx) {
    // A loaded resource decides first, and its number is passed on unchanged; 0 counts as not set.
    // Only the fallback is limited to 1041 or 1033.
    if (ctx.gResource && ctx.gResource->pLanguage() != 0) return ctx.gResource->pLanguage();
    return ctx.gLanguage == 1041 ? 1041 : 1033;
}

}  // namespace qel::foundation
