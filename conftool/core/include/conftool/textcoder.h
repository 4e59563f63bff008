#pragma once
// Encoding and decoding of access codes and FTP passwords through the code-conversion
// library. An empty text converts to an empty text without a call; a non-zero result of
// the library gives false quietly (the caller has its own text); a library that cannot be
// had is reported through the window's error report.
#include <string>

namespace qel::conftool {

struct ConfContext;

bool frmMain_TextEncoder(ConfContext& ctx, const std::string& plain, std::string& encoded);
bool frmMain_TextDecoder(ConfContext& ctx, const std::string& encoded, std::string& plain);

}  // namespace qel::conftool
