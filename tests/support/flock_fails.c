/* Preloaded into a test process: every flock fails with ENOLCK, as on a network file system
   without its lock service. */
#include <errno.h>

int flock(int fd, int operation) {
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
}
