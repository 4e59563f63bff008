#pragma once
// Decoding of the access code and the FTP password handed over encoded.
#include <string>

namespace qel::ethdiag {

struct ProbeContext;

// True with the decoded text; false with an empty text when the library refuses the input.
// A library that cannot be bound shows its error in a box first.
bool Form1_DecodePassedValue(ProbeContext& ctx, const std::string& encoded, std::string& decoded);

}  // namespace qel::ethdiag
