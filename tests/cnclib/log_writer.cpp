// A second process writing the CNC library's log: connects to 127.0.0.1:PORT, makes COUNT
// calls and disconnects. Exit 0 when every call succeeded.
#include <cstdio>
#include <cstdlib>

#include "noxlib32.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cnclib_log_writer PORT COUNT\n");
        return 2;
    }
    auto port = static_cast<uint16_t>(std::atoi(argv[1]));
    int count = std::atoi(argv[2]);
    uint16_t h = 0;
    if (cnc_allclibhndl3("127.0.0.1", port, 10, &h) != 0) return 1;
    int failures = 0;
    for (int i = 0; i < count; ++i)
        if (cnc_setpath(h, 1) != 0) ++failures;
    if (cnc_freelibhndl(h) != 0) ++failures;
    return failures == 0 ? 0 : 1;
}
