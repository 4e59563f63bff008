#pragma once
// Which outside libraries the program finds: the CNC library, the connection-server and
// setup libraries (neither exists here) and the FTP transport. A missing one hides its tab.
#include <string>

namespace qel::conftool {
class FileUtil;
}

namespace qel::ethdiag {

struct ProbeContext;

// The files looked up: the CNC library (both of its Windows names) and the FTP transport.
inline constexpr const char* kNoxlibFile = "libNoxlib32.so";
inline constexpr const char* kWininetFile = "libcurl.so.4";

// Fills gDllVersionText and the missing-library flags.
void Common_CheckOutsideDlls(ProbeContext& ctx);

// False when the file is not found; otherwise "name Ver.a.b.c.d (path)", or "name (path)"
// without version data. searchPath as FileUtil::mSearchPath takes it.
bool Common_GetDllInfo(conftool::FileUtil& util, const std::string& fileName, std::string& text,
                       const std::string& searchPath = "");

}  // namespace qel::ethdiag
