#pragma once
// The language of the system: the locale of LC_ALL, LC_MESSAGES or LANG (the first that is
// set); "ja..." gives Japanese (1041), anything else English (1033).
#include <cstdint>

namespace qel::foundation {

int32_t systemDefaultLanguage();

}  // namespace qel::foundation
