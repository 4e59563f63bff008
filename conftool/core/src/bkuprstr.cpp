#include "conftool/bkuprstr.h"

#include "conftool/commain.h"
#include "conftool/confcontext.h"
#include "conftool/entrychecks.h"
#include "conftool/osversioninfo.h"

#include "foundation/errtext.h"
#include "foundation/fmterrmsg.h"
#include "foundation/promptservice.h"
#include "foundation/syslang.h"
#include "platform/folders.h"
#include "tar32v/tar32v.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::conftool {

using namespace foundation;
namespace fs = std::filesystem;

namespace {

const char* const kSubfolders[] = {"Setting", "Temp", "Language", "Log", "NoxLib"};
constexpr const char* kConfigFile = "QelConfig.txt";
constexpr const char* kConfigEntry = "BkupRstr/Setting/QelConfig.txt";

bool isFolderNoLink(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder created when missing (0700); an existing link or file in its place fails.
int makeFolder(const std::string& p) {
    std::string path = p;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

std::string mkDirFailure(const std::string& folder, int err) {
    const RtError e = rtErrorFromErrno(err);
    return "MkDir(" + folder + ")\r\n" + std::to_string(e.number) + " " + e.description;
}

}  // namespace

BkupRstr::BkupRstr(ConfContext& ctx, FileChooser& chooser) : ctx_(ctx), chooser_(chooser), copy_(ctx.prompt) {
    tarv_.mInitialize();
    tarv_.pOutBufSize(1024);
    copy_.Initialize();
}

std::string BkupRstr::stagingFolder() const { return ctx_.gCommonDataFolder + "/BkupRstr/"; }
std::string BkupRstr::extractFolder() const { return ctx_.gCommonDataFolder + "/Temp/BkupRstr/Setting"; }
std::string BkupRstr::unpackFolder() const { return ctx_.gCommonDataFolder + "/Temp/BkupRstr/"; }
std::string BkupRstr::keepRoot() const { return ctx_.gCommonDataFolder + "/Setting/Bkup"; }

void BkupRstr::box(const std::string& text) { ctx_.prompt.show(text, "", kPromptOk); }

bool BkupRstr::confirm(int32_t what) {
    const std::string text = ReplaceMarker(ctx_.text(159), "%1", CaptionText(ctx_.text(what)));
    return ctx_.prompt.show(text, "", kPromptOkCancel | kPromptDefault2) == kResultOk;
}

bool BkupRstr::SelectArchiveFile(std::string& path, bool save) {
    return save ? chooser_.chooseSave(path) : chooser_.chooseOpen(path);
}

bool BkupRstr::inside(const std::string& path, const std::string& folder) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::path(path), ec);
    if (ec) return false;
    // The folder by what it is: a path that reaches it another way (a bind mount, another
    // mount of the same file system) still lies inside it.
    struct stat f {};
    if (::stat(folder.c_str(), &f) == 0) {
        for (fs::path up = p;; up = up.parent_path()) {
            struct stat st {};
            if (::stat(up.c_str(), &st) == 0 && st.st_dev == f.st_dev && st.st_ino == f.st_ino)
                return true;
            if (up == up.parent_path() || up.empty()) break;
        }
    }
    const fs::path fc = fs::weakly_canonical(fs::path(folder), ec);
    if (ec) return false;
    auto pi = p.begin();
    for (auto fi = fc.begin(); fi != fc.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // the trailing "/" of a folder
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

bool BkupRstr::CreateBkupFolderContents(const std::string& staging, bool fill) {
    const std::string head = "CreateBkupFolderContents(" + staging + ")\r\n";
    if (!fill) {
        for (const char* sub : kSubfolders) {
            // A link in a staging folder's place leads to files that are not ours.
            if (!isFolderNoLink(staging + sub)) continue;
            const std::string folder = staging + sub + "/";
            if (!copy_.DeleteFilesInFolder(folder)) {
                box(head + "DeleteFilesInFolder(" + folder + ")");
                return false;
            }
        }
        return true;
    }
    if (int err = makeOwnFolder(staging); err != 0) {
        box(head + mkDirFailure(staging, err));
        return false;
    }
    OsVersionInfo os;
    os.Initialize();
    const folders::FolderResult noxlib = folders::cncLibLogFolder();
    const std::string sources[] = {ctx_.gCommonDataFolder + "/Setting/", ctx_.gCommonDataFolder + "/Temp/",
                                   ctx_.gCommonDataFolder + "/Language/", ctx_.gAppFolder + "/Log/",
                                   noxlib.ok() ? noxlib.path + "/" : std::string()};
    for (int i = 0; i < 5; ++i) {
        if (i == 4 && (sources[i].empty() || !isFolderNoLink(sources[i].substr(0, sources[i].size() - 1)))) break;
        const std::string sub = staging + kSubfolders[i] + "/";
        if (int err = makeOwnFolder(sub); err != 0) {
            box(head + mkDirFailure(sub, err));
            os.Terminate();
            return false;
        }
        if (!copy_.CopyFolder(sources[i], sub, "")) {
            box(head + copy_.ErrMsg());
            os.Terminate();
            return false;
        }
    }
    os.Terminate();
    return true;
}

int BkupRstr::makeOwnFolder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const bool there = isFolderNoLink(path);
    const int err = makeFolder(path);
    if (err == 0 && !there) madeFolders_.push_back(path);
    return err;
}

void BkupRstr::removeMadeFolders() {
    // Only empty ones go: anything put there meanwhile stays with its folder.
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) ::rmdir(it->c_str());
    madeFolders_.clear();
}

void BkupRstr::cmdBackup_Click() {
    try {
        std::string path;
        const std::string c = comMain_AddLastYen(ctx_.gCommonDataFolder);
        const std::string a = comMain_AddLastYen(ctx_.gAppFolder);
        for (;;) {
            if (!SelectArchiveFile(path, true)) return;
            const bool inC = inside(path, c), inA = inside(path, a);
            if (inC) box(ctx_.text(155) + "\r\n" + c);
            if (inA) box(ctx_.text(155) + "\r\n" + a);
            if (!inC && !inA) break;
        }
        if (!confirm(151)) return;
        const std::string staging = stagingFolder();
        // Files of an earlier run never join this archive; a failed fill makes none.
        if (isFolderNoLink(ctx_.gCommonDataFolder + "/BkupRstr") && !CreateBkupFolderContents(staging, false))
            return;
        madeFolders_.clear();
        const bool filled = CreateBkupFolderContents(staging, true);
        std::vector<std::string> info;
        const bool packed = filled && tarv_.mCreateEx(info, path, staging) == 0;
        // The copies go, whatever the outcome, and so do the folders this run made (they
        // would show in the main program's PC tree); folders that were there stay.
        // A failed fill checked not every folder to be one: only those it made are emptied.
        if (filled) CreateBkupFolderContents(staging, false);
        else
            for (const std::string& folder : madeFolders_) copy_.DeleteFilesInFolder(folder);
        removeMadeFolders();
        if (packed) box(ctx_.text(157));
        else if (filled) box(tarv_.pErrMsg());
    } catch (const std::exception& e) {
        removeMadeFolders();
        box(e.what());
    }
}

std::string BkupRstr::makeKeepFolder(std::string& failure) {
    const std::string root = keepRoot();
    if (int err = makeFolder(root); err != 0) {
        failure = mkDirFailure(root, err);
        return {};
    }
    const std::tm t = Conf_LocalTime(clock);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d_%02d_%02d-%02d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    // Two restores in one second each keep their own copy.
    for (int n = 1; n < 1000; ++n) {
        const std::string folder = root + "/" + stamp + (n == 1 ? "" : "-" + std::to_string(n));
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        if (errno != EEXIST) {
            failure = mkDirFailure(folder, errno);
            return {};
        }
    }
    failure = mkDirFailure(root + "/" + stamp, EEXIST);
    return {};
}

bool BkupRstr::ResetLanguageToSystemDefault() {
    try {
        const int32_t language = systemDefaultLanguage();
        clsConfIO_Install install;
        if (ctx_.gConfIO->mGetInstallData(install) != 0) return false;
        install.Language = language;
        return ctx_.gConfIO->mSetInstallData(install) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

int BkupRstr::clearUnpacked(const std::string& archive) {
    const std::string temp = ctx_.gCommonDataFolder + "/Temp";
    std::error_code ec;
    // The chosen archive by what it is, not by the path it was reached through (a link, a
    // bind mount): it is never taken for a copy of ours.
    struct stat chosen {};
    const bool known = ::stat(archive.c_str(), &chosen) == 0;
    // Stale copies of an archive from a restore that was cut off (never the one chosen).
    if (isFolderNoLink(temp)) {
        for (const auto& entry : fs::directory_iterator(temp, ec)) {
            const std::string name = entry.path().filename().string();
            struct stat st {};
            if (!isTempArchiveName(name) || ::lstat(entry.path().c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
            if (!known || (st.st_dev == chosen.st_dev && st.st_ino == chosen.st_ino)) continue;
            fs::remove(entry.path(), ec);
        }
        ec.clear();
    }
    // Below folders that are folders only: a link in their place is left alone (the unpack
    // then refuses to write through it).
    const std::string e = extractFolder();
    if (!isFolderNoLink(temp + "/BkupRstr") || !isFolderNoLink(e)) return 0;
    for (const auto& entry : fs::directory_iterator(e, ec)) {
        const std::string name = entry.path().filename().string();
        // The unpacked configuration file (an odd archive may have made it a folder) and
        // the unpacker's own temporaries.
        if (name != kConfigFile && name.rfind(".tar32v-", 0) != 0) continue;
        fs::remove_all(entry.path(), ec);
        if (ec) return ec.value();
    }
    return ec ? ec.value() : 0;
}

bool BkupRstr::isTempArchiveName(const std::string& name) {
    // "TarCtrl_mm_dd_hh_nn_ss.ibk"
    const std::string head = "TarCtrl_", tail = TarvCtrl::pSuffix();
    if (name.size() != head.size() + 14 + tail.size() || name.rfind(head, 0) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (std::size_t i = 0; i < 14; ++i) {
        const char c = name[head.size() + i];
        if (i % 3 == 2 ? c != '_' : (c < '0' || c > '9')) return false;
    }
    return true;
}

bool BkupRstr::cmdRestore_Click() {
    try {
        std::string path;
        const std::string s = stagingFolder();
        const std::string x = unpackFolder();
        for (;;) {
            if (!SelectArchiveFile(path, false)) return false;
            // The staging folders are QelConf's own and are emptied: no archive is read there.
            const std::string* refused = inside(path, s) ? &s : inside(path, x) ? &x : nullptr;
            if (!refused) break;
            box(ctx_.text(156) + "\r\n" + *refused);
        }
        if (!confirm(152)) return false;
        std::string failure;
        const std::string e = extractFolder();
        const std::string setting = ctx_.gCommonDataFolder + "/Setting";
        auto failed = [&] {
            if (!failure.empty()) box(failure);
            return false;
        };
        // Each restore starts from clean staging folders; nothing of the user's there goes.
        if (int err = clearUnpacked(path); err != 0) {
            failure = "DeleteFilesInFolder(" + e + ")\r\n" + FmtErrMsg().Decode(err);
            return failed();
        }
        // Only the configuration file leaves the archive.
        const std::string temp = ctx_.gCommonDataFolder + "/Temp";
        if (int err = makeFolder(temp); err != 0) {
            failure = mkDirFailure(temp, err);
            return failed();
        }
        // The unpack makes Temp/BkupRstr/Setting where they are missing; those go with the
        // run, as far as they are empty then.
        struct MadeByUnpack {
            std::vector<std::string> folders;
            ~MadeByUnpack() {
                for (const std::string& f : folders) ::rmdir(f.c_str());
            }
        } madeByUnpack;
        for (const std::string& f : {e, temp + "/BkupRstr"})
            if (!isFolderNoLink(f)) madeByUnpack.folders.push_back(f);
        const uint64_t cap = tar32v::entrySizeCap();
        tar32v::setEntrySizeCap(kConfigSizeCap);
        std::vector<std::string> info;
        const int32_t rc = tarv_.mExtractEx(info, path, temp, {kConfigEntry});
        tar32v::setEntrySizeCap(cap);
        if (rc != 0) {
            failure = tarv_.pErrMsg();
            return failed();
        }
        const std::string keep = makeKeepFolder(failure);
        if (keep.empty()) return failed();
        if (!copy_.CopyFolder(setting, keep, kConfigFile)) {
            failure = "CopyFolder(" + setting + "," + keep + ")";
            return failed();
        }
        if (!copy_.CopyFolder(e, setting, kConfigFile)) {
            failure = "CopyFolder(" + e + "," + setting + ")";
            return failed();
        }
        // A failed upgrade or language reset puts the kept file back: the restore is undone.
        auto recover = [&] {
            if (!copy_.CopyFolder(keep, setting, kConfigFile))
                failure = "CopyFolder(" + keep + "," + setting + ") (2)";
            return failed();
        };
        // The upgrade's own code and reason: a run-time error inside it leaves the store's
        // last code and message as an earlier failure left them.
        if (const int32_t rc = ctx_.gConfIO->mUpdateConfig(); rc != 0) {
            failure = "gConfIO Err=" + std::to_string(rc) + "\r\nMsg=" + ctx_.gConfIO->pLastFailure();
            return recover();
        }
        if (!ResetLanguageToSystemDefault()) return recover();
        clearUnpacked(path);
        box(ctx_.text(158));
        return true;
    } catch (const std::exception& e) {
        box(e.what());
        return false;
    }
}

}  // namespace qel::conftool
