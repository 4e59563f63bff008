#pragma once
// The run-time errors our routines raise: number and description in English and Japanese.
// File errors come from errno through rtErrorFromErrno. The description in the language
// in use is the "ErrText" of the error boxes.
#include "foundation/rterror.h"

#include <cstdint>
#include <string>

namespace qel::foundation {

struct MainContext;

// Numbers of the file errors (the classic file-statement numbers).
enum RtFileErrorNumber : int32_t {
    kErrOutOfMemory = 7,
    kErrBadFileName = 52,
    kErrFileAlreadyOpen = 55,
    kErrDeviceIo = 57,
    kErrFileExists = 58,
    kErrDiskFull = 61,
    kErrPastEnd = 62,
    kErrTooManyFiles = 67,
    kErrPermissionDenied = 70,
    kErrPathFileAccess = 75,
    kErrPathNotFound = 76,
    kErrObjectNotSet = 91,
};

// The description of number in language (1041 Japanese, else English); empty when the
// table does not hold the number.
std::string rtErrorDescription(int32_t number, int32_t language);

// The run-time error for an errno value (English description).
RtError rtErrorFromErrno(int err);

// The error's description in the language: the table's text, else the error's own.
std::string ErrText(const RtError& err, int32_t language);

// The language of the program's texts (the message file in use, else gLanguage, else 1033).
int32_t languageInUse(const MainContext& ctx);

}  // namespace qel::foundation
