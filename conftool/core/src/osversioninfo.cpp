/*
 * Describes the running system from uname as name, short release and machine; if uname fails, only
 * the word Running remains.
 */
#include "conftool/osversioninfo.h"

#include <sys/utsname.h>

namespace qel::conftool {

std::string OsVersionInfo::GetVersionName() {
    struct utsname u {};
    if (::uname(&u) != 0) return " Running ";
    // The release's first two numbers.
    const std::string release = u.release;
    std::string version;
    int dots = 0;
    for (char c : release) {
        // Stops at the second dot or the first other character: 6.1.0-13 gives 6.1.
        if (c == '.' && ++dots == 2) break;
        if ((c < '0' || c > '9') && c != '.') break;
        version += c;
    }
    return std::string(u.sysname) + " " + version + " Running " + u.machine;
}

}  // namespace qel::conftool
