#pragma once
// The rewriting behind StrUty_ReplaceAll, on a text already trimmed.
#include "foundation/struty.h"

#include <string>

namespace qel::foundation {

std::string replaceAllRule(const std::string& text, const std::string& search, const std::string& replacement,
                           ReplaceAllEnd& how);

}  // namespace qel::foundation
