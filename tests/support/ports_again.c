/* Preloaded into a test process and the servers it starts: a stream socket bound to port 0
   gets the lowest free port from QEL_PORTS_FROM (1024 by default) up, not one the system picks at
   random. A server started after another one has ended then gets the port the other had, as a
   system that hands ports out again would give it, every time. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

typedef int (*bind_fn)(int, const struct sockaddr*, socklen_t);

/* Whether the system lists connections on the local port and all of them wait out their time
   (TIME_WAIT): a socket that allows address reuse may share the port with them. */
static int only_waiting_on(unsigned port) {
    int waiting = 0, other = 0;
    for (int table = 0; table < 2 && !other; ++table) {
        FILE* in = fopen(table ? "/proc/net/tcp6" : "/proc/net/tcp", "re");
        if (!in) continue;
        char line[512];
        if (!fgets(line, sizeof line, in)) line[0] = 0; /* the header */
        while (!other && fgets(line, sizeof line, in)) {
            char local[64];
            unsigned state = 0;
            if (sscanf(line, " %*[^:]: %63s %*s %x", local, &state) != 2) continue;
            const char* colon = strrchr(local, ':');
            if (!colon || strtoul(colon + 1, NULL, 16) != port) continue;
            if (state == 6)
                ++waiting;
            else
                ++other;
        }
        fclose(in);
    }
    return waiting > 0 && !other;
}

static unsigned lowest_port(void) {
    const char* text = getenv("QEL_PORTS_FROM");
    const long from = text && *text ? strtol(text, NULL, 10) : 1024;
    return from >= 1 && from <= 65535 ? (unsigned)from : 1024;
}

int bind(int fd, const struct sockaddr* address, socklen_t length) {
    static bind_fn real;
    if (!real) real = (bind_fn)dlsym(RTLD_NEXT, "bind");
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    int type = 0;
    socklen_t type_length = sizeof type;
    struct sockaddr_storage chosen;
    in_port_t* port = NULL;
    if (address && length <= sizeof chosen &&
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) == 0 && type == SOCK_STREAM) {
        memcpy(&chosen, address, length);
        if (address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in))
            port = &((struct sockaddr_in*)&chosen)->sin_port;
        else if (address->sa_family == AF_INET6 && length >= sizeof(struct sockaddr_in6))
            port = &((struct sockaddr_in6*)&chosen)->sin6_port;
    }
    if (!port || *port != 0) return real(fd, address, length);
    /* Never a port another socket is bound to, even one that lets others share it: each try
       binds without address reuse, and the socket gets its own setting back after. With
       QEL_PORTS_AFTER_WAITS=1 a socket that allows reuse also gets a port where only connections
       that wait out their time are left, as soon as an ended server's port is free of all else. */
    int reuse = 0, off = 0;
    socklen_t reuse_length = sizeof reuse;
    if (getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &reuse_length) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) != 0)
        return real(fd, address, length);
    const char* after_waits = getenv("QEL_PORTS_AFTER_WAITS");
    const int share_waits = reuse && after_waits && strcmp(after_waits, "1") == 0;
    int result = -1, error = EADDRINUSE;
    for (unsigned p = lowest_port(); p <= 65535 && result != 0; ++p) {
        *port = htons((in_port_t)p);
        result = real(fd, (const struct sockaddr*)&chosen, length);
        error = errno;
        if (result != 0 && error == EADDRINUSE && share_waits && only_waiting_on(p)) {
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            result = real(fd, (const struct sockaddr*)&chosen, length);
            error = errno;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
        }
        if (result != 0 && error != EADDRINUSE && error != EACCES) break;
    }
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    errno = error;
    return result;
}
