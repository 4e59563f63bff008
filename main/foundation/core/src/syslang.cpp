/*
 * The first non-empty variable among LC_ALL, LC_MESSAGES and LANG decides alone: a "ja" prefix
 * gives 1041, otherwise 1033.
 */
#include "foundation/syslang.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace qel::foundation {

int32_t systemDefaultLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return std::strncmp(v, "ja", 2) == 0 ? 1041 : 1033;
    }
    return 1033;
}

}  // namespace qel::foundation
