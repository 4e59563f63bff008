#include "ethdiag/dllcheck.h"

#include "ethdiag/probecontext.h"

#include "conftool/fileutil.h"

#include <curl/curl.h>

namespace qel::ethdiag {

bool Common_GetDllInfo(conftool::FileUtil& util, const std::string& fileName, std::string& text,
                       const std::string& searchPath) {
    std::string path;
    if (!util.mSearchPath(searchPath, fileName, "", path)) return false;
    std::string fileVersion, productVersion;
    if (util.mGetFileVersionInfoString(path, fileVersion, productVersion))
        text = fileName + " Ver." + fileVersion + " (" + path + ")";
    else
        text = fileName + " (" + path + ")";
    return true;
}

void Common_CheckOutsideDlls(ProbeContext& ctx) {
    ctx.gDllVersionText.clear();
    conftool::FileUtil util;
    auto lookUp = [&](const char* file, const std::string& searchPath) {
        std::string line;
        if (!Common_GetDllInfo(util, file, line, searchPath)) return false;
        ctx.gDllVersionText += "\r\n" + line;
        return true;
    };
    // The CNC library's two files are one here: looked up and listed once.
    if (!lookUp(kNoxlibFile, ctx.noxlibSearchPath)) ctx.gNoxlibMissing = true;
    // The connection-server library is looked up only without bit 32, which is always set,
    // and has no file here anyway.
    if (!Form1_IsOptionMask_HideQ7Test(ctx)) ctx.gQ7ApiMissing = true;
    // The setup library has no file here; nothing calls it.
    ctx.gRigwareMissing = true;
    // The FTP transport's library comes with the program; asking it for its version keeps it
    // among the mapped libraries, where the look-up finds it.
    if (!curl_version() || !lookUp(kWininetFile, "")) ctx.gWininetMissing = true;
}

}  // namespace qel::ethdiag
