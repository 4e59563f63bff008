#pragma once
// The system's text for an errno value, without a final line break.
#include <string>

namespace qel {
std::string systemErrorText(int err);
}
