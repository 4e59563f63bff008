/* QelComm: the suite's CNC transfer library.
 *
 * Plain C interface over packed little-endian records. Every export reports failure through
 * the library's error record, which the caller copies out as a CommErrInfo.
 *
 * Threading: the exports are called from one thread at a time (the main program calls them
 * from its window thread).
 */
#ifndef QELCOMM_H
#define QELCOMM_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QELCOMM_API __attribute__((visibility("default")))
#else
#define QELCOMM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* The caller's copy of the error record (1056 bytes).
 * ErrKind is written as 16 bits; Reserved (bytes 2-3) is never written, so a caller reading
 * the kind as 32 bits must clear the buffer first. Texts are UTF-8 and NUL-terminated inside
 * their fields. */
typedef struct CommErrInfo {
    int16_t ErrKind;
    uint8_t Reserved[2];
    int32_t UserFuncCode;
    int32_t FuncCode;
    int32_t MainCode;
    int32_t LibCode;
    int32_t SubCode;
    char Message[256];
    char PcName[260];
    char CncName[256];
    char OutFileName[260];
} CommErrInfo;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(CommErrInfo) == 1056, "CommErrInfo size");
static_assert(offsetof(CommErrInfo, ErrKind) == 0, "CommErrInfo.ErrKind");
static_assert(offsetof(CommErrInfo, Reserved) == 2, "CommErrInfo.Reserved");
static_assert(offsetof(CommErrInfo, UserFuncCode) == 4, "CommErrInfo.UserFuncCode");
static_assert(offsetof(CommErrInfo, FuncCode) == 8, "CommErrInfo.FuncCode");
static_assert(offsetof(CommErrInfo, MainCode) == 12, "CommErrInfo.MainCode");
static_assert(offsetof(CommErrInfo, LibCode) == 16, "CommErrInfo.LibCode");
static_assert(offsetof(CommErrInfo, SubCode) == 20, "CommErrInfo.SubCode");
static_assert(offsetof(CommErrInfo, Message) == 24, "CommErrInfo.Message");
static_assert(offsetof(CommErrInfo, PcName) == 280, "CommErrInfo.PcName");
static_assert(offsetof(CommErrInfo, CncName) == 540, "CommErrInfo.CncName");
static_assert(offsetof(CommErrInfo, OutFileName) == 796, "CommErrInfo.OutFileName");
#else
_Static_assert(sizeof(CommErrInfo) == 1056, "CommErrInfo size");
_Static_assert(offsetof(CommErrInfo, Message) == 24, "CommErrInfo.Message");
_Static_assert(offsetof(CommErrInfo, OutFileName) == 796, "CommErrInfo.OutFileName");
#endif

/* The library links no window toolkit. The few notices it shows (a missing message file at
 * Initialize) go to this host callback; without one they are written to standard error.
 * The callback may be called from the thread that calls the export; caption and text are
 * UTF-8 and valid only during the call. A null fn removes the handler. */
typedef void (*QelComm_NotifyFn)(void* context, const char* caption, const char* text);
QELCOMM_API void QelComm_SetNotifyHandler(QelComm_NotifyFn fn, void* context);

#ifdef __cplusplus
}
#endif

#endif /* QELCOMM_H */
