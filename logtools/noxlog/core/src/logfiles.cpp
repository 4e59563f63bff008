/*
 * Gives the name and the folder of a log file. A non-empty folder ends in '/', because the
 * document puts the file name straight behind it to form the path. The drive setting is read again
 * on each call to computeLogFolder, but the document keeps the result it got at construction.
 */
#include "noxlog/logfiles.h"

#include "platform/folders.h"
#include "platform/settings.h"

namespace qel::noxlog {
namespace {

constexpr const char* kFileNames[kLogFileCount] = {
    "NOXLIBQ6.LOG", "NOXLIBETH.LOG", "NOXLIBRM.LOG", "QS420K.LOG",  "NOXLIBZ.LOG",  "NOXLIBZB.LOG",
    "NCHUBNET.LOG", "UNOTEFN.LOG",   "CNCITEM.LOG",  "HWWATCH.LOG", "SCRNUNIT.LOG",
};

constexpr const char* kDriveKey = "Software\\Varda\\Noxlog";
constexpr const char* kDriveName = "AlternativeDrive";

}  // namespace

const char* logFileName(int index) {
    // The range check keeps a negative or too large index from reading outside the table.
    return kFileNames[index >= 0 && index < kLogFileCount ? index : 0];
}

bool GetLogBaseFolder(std::string& folder) {
    folders::FolderResult base = folders::commonAppData();
    folder = base.ok() ? base.path : std::string();
    return base.ok();
}

std::string computeLogFolder() {
    // A value that is not a 32-bit number counts as missing.
    const uint32_t drive = settings::getDword(settings::Scope::Machine, kDriveKey, kDriveName, 0u);
    if (drive == 0) {
        std::string base;
        if (GetLogBaseFolder(base)) return folders::withTrailingSlash(base) + "Varda/noxlib/";
        // Without a common data folder the path is relative, so it depends on the current folder.
        return "noxlib/";
    }
    if (drive == 2) {
        // The second drive of the Windows layout: the user's home folder here.
        folders::FolderResult home = folders::homeFolder();
        return home.ok() ? folders::withTrailingSlash(home.path) + "noxlib/" : std::string("noxlib/");
    }
    return {};
}

}  // namespace qel::noxlog
