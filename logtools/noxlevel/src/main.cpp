// noxlevel: shows the CNC library's log level, or sets it from its one argument. The level
// is "NoxLevel" of "Software\Varda\NoxlibEth" in the per-user settings store, which the
// library reads at each connect.
#include "noxringlog.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/syserr.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using qel::settings::Scope;

void printLevelName(uint32_t level, const char* lastWarningLine) {
    switch (level) {
    case 0: std::printf("(None)\n"); return;
    case 1: std::printf("(Standard)\n"); return;
    case 2: std::printf("(Detail)\n"); return;
    case 3: std::printf("(Full)\n"); return;
    default:
        std::printf("\n");
        std::printf("Warning:\n");
        std::printf("  This number is incorrect for log level.\n");
        std::printf("%s", lastWarningLine);
    }
}

// 0, or 1 when the store exists but cannot be read (said on standard error).
int show() {
    uint32_t level = 1;
    // A store the user cannot write is a key that does not open for reading and writing:
    // the level shows as 1, as for a missing key or value. One that cannot be read is no
    // missing key, so that is reported besides.
    const std::string store = qel::settings::storePath(Scope::User);
    const bool opens = !store.empty() && (::access(store.c_str(), F_OK) != 0 || ::access(store.c_str(), R_OK | W_OK) == 0);
    qel::profile::Status status;
    if (opens)
        level = qel::settings::getDword(Scope::User, nox::ringfile::kLevelKey, nox::ringfile::kLevelName,
                                        1u, &status);
    else if (!store.empty() && ::access(store.c_str(), R_OK) != 0)
        status = {errno, store};
    std::printf("Current log level = %u ", level);
    printLevelName(level, "  Set the new number.\n");
    if (status.ok()) return 0;
    std::fflush(stdout);
    std::fprintf(stderr, "noxlevel: cannot read the settings store: %s\n",
                 qel::profile::statusText(status).c_str());
    return 1;
}

int set(const char* arg) {
    // Digits up to the first other character, wrapping in 32 bits; any number is stored.
    uint32_t level = 0;
    for (const char* p = arg; *p >= '0' && *p <= '9'; ++p) level = level * 10u + static_cast<uint32_t>(*p - '0');
    if (int err = qel::settings::setDword(Scope::User, nox::ringfile::kLevelKey, nox::ringfile::kLevelName, level)) {
        std::fprintf(stderr, "noxlevel: cannot store the log level: %s\n", qel::systemErrorText(err).c_str());
        return 1;
    }
    std::printf("New log level = %u ", level);
    printLevelName(level, "  Set the correct number.\n");
    return 0;
}

void usage() {
    std::printf("Display and set log level of the Noxwin Library.\n");
    std::printf("\n");
    std::printf("Usage:\n");
    std::printf("  noxlevel [new level]\n");
    std::printf("\n");
    std::printf("    level = 0 (None)\n");
    std::printf("    level = 1 (Standard)\n");
    std::printf("    level = 2 (Detail)\n");
    std::printf("    level = 3 (Full)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) return show();
    if (argc == 2 && argv[1][0] >= '0' && argv[1][0] <= '9') return set(argv[1]);
    usage();
    return 0;
}
