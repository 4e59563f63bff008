/*
 * Builds the component version list that starts with the suite's version, and saves it as
 * Version.txt. Each component name is searched for and turned into one line in ctx.gVersionList,
 * in the order of the name table. The file is then written from that whole list, so it also
 * contains lines that were there before.
 */
#include "conftool/versionlist.h"

#include "conftool/commain.h"
#include "conftool/confcontext.h"
#include "conftool/fileutil.h"

#include "foundation/errtext.h"
#include "platform/tempfiles.h"
#include "tar32v/tar32v.h"

#include <exception>

namespace qel::conftool {

using namespace foundation;

const std::vector<std::string>& comMain_ComponentNames() {
    // The rows without a Linux counterpart keep a library name that no file carries; the
    // CNC library stand-in is one file, so its Ethernet part is such a row.
    static const std::vector<std::string> names = {
        "QelConf",          "QelMain",          "libQelConfIO.so", "libQelComm.so",
        "libQelLogLib.so",  "libHoralib.so",    "libDocshelf.so",  "libJobolib.so",
        "libRigware.so",    "libFaultlib.so",   tar32v::libraryFileName(), "Ethprobe",
        "libNoxlib32.so",   "libNoxlibe1.so",   "libcurl.so.4",
    };
    return names;
}

// A missing file is a normal result with its own line and returns true. False means that an
// exception was reported, and the caller then adds no line.
bool comMain_CheckDllAndGetVersion(ConfContext& ctx, FileUtil& util, const std::string& fileName, std::string& line) {
    try {
        std::string path;
        if (!util.mSearchPath("", fileName, "", path)) {
            line = fileName + " is not found";
            return true;
        }
        std::string fileVersion, productVersion;
        if (util.mGetFileVersionInfoString(fileName, fileVersion, productVersion))
            line = fileName + " Ver." + fileVersion + " (" + path + ")";
        else
            line = fileName + " (" + path + ")";
        return true;
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        comMain_ErrorReport(ctx, "CheckDllAndGetVersion", &err);
        return false;
    }
}

void comMain_CreateVersionList(ConfContext& ctx) {
    FileUtil util;
    const std::string appVersion = ctx.gConfInstall ? ctx.gConfInstall->AppVersion : std::string();
    ctx.gVersionList.push_back("#Qelport " + appVersion);
    for (const auto& name : comMain_ComponentNames()) {
        std::string line;
        if (comMain_CheckDllAndGetVersion(ctx, util, name, line)) ctx.gVersionList.push_back(line);
    }
    std::string text;
    for (const auto& l : ctx.gVersionList) text += l + "\r\n";
    const std::string folder = ctx.gConfInstall ? ctx.gConfInstall->UserCommonDataFolder : ctx.gCommonDataFolder;
    // The common data folder stands in when there is no install record or its user folder is
    // empty.
    const std::string path = (folder.empty() ? ctx.gCommonDataFolder : folder) + "/Setting/Version.txt";
    if (const int err = tempfiles::replaceFile(path, text, 0644); err != 0) {
        const RtError e = rtErrorFromErrno(err);
        // The pending message is set aside so that this report does not pick it up, and is put
        // back for the report it belongs to. The list in memory stays usable even if the file
        // could not be written.
        const std::string saved = ctx.gPendingErrMsg;
        ctx.gPendingErrMsg.clear();
        comMain_ErrorReport(ctx, "CreateVersionList", &e);
        ctx.gPendingErrMsg = saved;
    }
}

}  // namespace qel::conftool
