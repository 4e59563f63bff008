/* Usage: qel_as_background_job PROGRAM [ARGUMENT...]
   Runs a program as a script's background job is started: SIGINT and SIGQUIT ignored, SIGHUP too
   (as under nohup), and SIGTERM blocked as a runner's thread may leave it; for a check that a test
   program's result does not depend on what started it. */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    struct sigaction ignore = {0};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const int ignored[] = {SIGINT, SIGQUIT, SIGHUP};
    for (unsigned i = 0; i < sizeof ignored / sizeof ignored[0]; ++i)
        sigaction(ignored[i], &ignore, NULL);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, NULL);
    execv(argv[1], argv + 1);
    perror(argv[1]);
    return 127;
}
