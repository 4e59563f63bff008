/* Preloaded into a test process: every file system lacks what QEL_FS_LACKS names, a list of
   "unnamed" (no unnamed files: an open with O_TMPFILE fails with EOPNOTSUPP) and "identity"
   (no birth times and no file handles, as on a file system that cannot tell a later file from
   an earlier one of the same inode). With QEL_FS_BOOT_ID, the kernel's boot id reads from the
   file it names: the process is one of another boot. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int lacks(const char* what) {
    const char* list = getenv("QEL_FS_LACKS");
    return list && strstr(list, what) != NULL;
}

static int openAt(int dir, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && lacks("unnamed")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const char* boot = getenv("QEL_FS_BOOT_ID");
    if (boot && *boot && strcmp(path, "/proc/sys/kernel/random/boot_id") == 0) path = boot;
    return (int)syscall(SYS_openat, dir, path, flags, mode);
}

static mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openAt(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openAt(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openAt(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openAt(dir, path, flags, mode);
}

int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* out) {
    const int rc = (int)syscall(SYS_statx, dir, path, flags, mask, out);
    if (rc == 0 && lacks("identity")) {
        out->stx_mask &= ~(unsigned)STATX_BTIME;
        memset(&out->stx_btime, 0, sizeof out->stx_btime);
    }
    return rc;
}

int name_to_handle_at(int dir, const char* path, struct file_handle* handle, int* mountId, int flags) {
    if (lacks("identity")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return (int)syscall(SYS_name_to_handle_at, dir, path, handle, mountId, flags);
}
