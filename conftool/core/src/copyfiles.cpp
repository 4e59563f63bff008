/*
 * Copies or deletes the regular files that lie directly in a folder; subfolders are left alone.
 * CopyFolder and DeleteFilesInFolder both start from the sorted list that CreateFileList builds,
 * then work through it file by file. CreateFileList only records its failure in errMsg_, and its
 * callers show the box. Nothing is undone after a failure, so files already copied or deleted stay
 * that way.
 */
#include "conftool/copyfiles.h"

#include "conftool/tarvctrl.h"

#include "foundation/fmterrmsg.h"
#include "foundation/promptservice.h"
#include "platform/textutil.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::conftool {

using namespace foundation;

void CopyFiles::box(const std::string& text) { prompt_.show(text, "", kPromptOk); }

bool CopyFiles::CreateFileList(const std::string& sFolder, std::vector<std::string>& sFileList, int32_t& FileCounts) {
    const std::string folder = AddLastYen(sFolder);
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        // A folder that does not exist lists as empty.
        if (errno == ENOENT) {
            FileCounts = 0;
            return true;
        }
        // Saved at once, because building the message may change errno.
        const int err = errno;
        errMsg_ = "CreateFileList\r\n" + FmtErrMsg().Decode(err) + ":" + std::to_string(err);
        return false;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end of the folder and on an error; only errno, zeroed
    // beforehand, tells the two apart.
    errno = 0;
    while (dirent* de = ::readdir(d)) {
        const std::string name = de->d_name;
        if (name.empty() || name[0] == '.') continue;  // ".", ".." and hidden files
        struct stat st {};
        // lstat does not follow links, so a symbolic link is skipped even when it points to a
        // regular file.
        if (::lstat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
        errno = 0;
    }
    // Read before closedir, which may overwrite it.
    const int err = errno;
    ::closedir(d);
    if (err != 0) {
        errMsg_ = "CopyFiles:CreateFileList\r\n" + FmtErrMsg().Decode(err) + ":" + std::to_string(err);
        return false;
    }
    std::sort(names.begin(), names.end());
    FileCounts = static_cast<int32_t>(names.size());
    // An empty result leaves sFileList as the caller passed it, so FileCounts is what tells how
    // many entries count.
    if (!names.empty()) sFileList = names;
    return true;
}

bool CopyFiles::CopyFileByApi(const std::string& sFromPath, const std::string& sToPath) {
    const int err = CopyFileReplacing(sFromPath, sToPath);
    if (err == 0) return true;
    errMsg_ = "CopyFiles:CopyFileByApi(" + sFromPath + "," + sToPath + ")=0,LastError=" + std::to_string(err) +
              "\r\n" + FmtErrMsg().Decode(err);
    box(errMsg_);
    return false;
}

bool CopyFiles::CopyFolder(const std::string& sFrom, const std::string& sTo, const std::string& sFile) {
    const std::string from = AddLastYen(sFrom), to = AddLastYen(sTo);
    const std::string failure = "CopyFiles:CopyFolder(" + sFrom + "->" + sTo + ")\r\n";
    std::vector<std::string> list;
    int32_t count = 0;
    if (!CreateFileList(from, list, count)) {
        box(failure);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const std::string& name = list[static_cast<std::size_t>(i)];
        // An empty sFile copies everything; otherwise each file whose name matches apart from case
        // is copied.
        if (!sFile.empty() && !text::equalsIgnoreCase(sFile, name)) continue;
        if (!CopyFileByApi(from + name, to + name)) {
            box(failure);
            return false;
        }
    }
    return true;
}

bool CopyFiles::DeleteFilesInFolder(const std::string& sFolder) {
    const std::string folder = AddLastYen(sFolder);
    std::vector<std::string> list;
    int32_t count = 0;
    if (!CreateFileList(folder, list, count)) {
        box("CopyFiles:DeleteFilesInFolder(" + folder + ")\r\n" + errMsg_);
        return false;
    }
    bool all = true;
    for (int32_t i = 0; i < count; ++i) {
        const std::string path = folder + list[static_cast<std::size_t>(i)];
        struct stat st {};
        // The list may be out of date by now, so a file that has gone or changed its kind is
        // passed over silently.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // removeFile, when set, stands in for unlink and must return 0 or an errno value.
        const int err = removeFile ? removeFile(path) : (::unlink(path.c_str()) == 0 ? 0 : errno);
        if (err == 0) continue;
        // A file that stays could be taken for a new one later: the caller must know.
        if (err != ENOENT) all = false;
        if (err == ENOENT)
            box("Cannot delete " + path);
        else
            box(FmtErrMsg().Decode(err));
    }
    return all;
}

}  // namespace qel::conftool
