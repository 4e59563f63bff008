/*
 * Takes the process's umask from the kernel's status text, which leaves it as it is where a
 * umask() call would set it, with 022 as the fallback.
 */
#include "platform/tempfiles.h"

#include <cstdlib>
#include <string>

namespace qel::tempfiles {

mode_t fileMask() {
    std::string text;
    if (readFile("/proc/self/status", text) != 0) return 022;
    // "Umask:\t0022", given by kernels since 4.7.
    const std::size_t at = text.find("\nUmask:");
    if (at == std::string::npos) return 022;
    char* end = nullptr;
    const unsigned long mask = std::strtoul(text.c_str() + at + 7, &end, 8);
    if (end == text.c_str() + at + 7) return 022;
    return static_cast<mode_t>(mask & 0777);
}

}  // namespace qel::tempfiles
