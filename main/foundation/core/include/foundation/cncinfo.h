#pragma once
// The CNC type code of a system-information record, as the CNC type table knows it.
#include "foundation/mynoxlib.h"

#include <string>

namespace qel::foundation {

class PromptService;

// letter: the series letter ("" when none, "(&Hxxxx)" beyond the table); code: the type
// code ("8eV", "41eB", "64", ...). False (both empty) after an unexpected failure, which
// it reports in its own box.
bool CncInfo_GetCncType(PromptService& prompt, const SYSINFO& info, std::string& letter,
                        std::string& code);

}  // namespace qel::foundation
