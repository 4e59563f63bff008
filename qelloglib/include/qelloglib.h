#pragma once
// QelLogLib: plain text logs, one line per WriteLog call.
//
// Line format: "YYYY/MM/DD hh:mm:ss.mmm McnNo=<n> Class=<c> Code=<code> <text>".
// CR and LF inside the text are written as the two characters "\r" and "\n", so a call
// never spans two lines; writes from several threads never interleave inside a line.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens (creating when needed, never its folder) the log at path for appending.
// Returns 0 and a handle (1..32767), or an errno value.
int32_t OpenLog(const char* path, int32_t* handle);

// Appends one line. Returns 0, or an errno value (EBADF for an unknown handle).
int32_t WriteLog(int16_t handle, int32_t mcnNo, int32_t logClass, int32_t code, const char* text);

// Closes the log; later writes with the handle fail. Returns 0 or EBADF.
int32_t CloseLog(int32_t handle);

#ifdef __cplusplus
}
#endif
