#pragma once
// Copies, lists and deletes the files that lie directly in one folder. A listing takes
// regular files only (no links, folders or dot-files); copies are written beside the
// destination and renamed into place; deletes remove regular files only. Failures are
// shown in boxes of the class itself, except a failed listing, whose caller reports it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::foundation {
class PromptService;
}

namespace qel::conftool {

class CopyFiles {
public:
    explicit CopyFiles(foundation::PromptService& prompt) : prompt_(prompt) {}

    void Initialize() {}
    void Terminate() {}
    const std::string& ErrMsg() const { return errMsg_; }

    // sFile empty: every listed file; else the one listed under that name, ignoring case.
    bool CopyFolder(const std::string& sFrom, const std::string& sTo, const std::string& sFile);
    bool CreateFileList(const std::string& sFolder, std::vector<std::string>& sFileList, int32_t& FileCounts);
    bool CopyFileByApi(const std::string& sFromPath, const std::string& sToPath);
    // False when the folder cannot be listed or a listed file remains.
    bool DeleteFilesInFolder(const std::string& sFolder);

    // Removes a file (tests make it fail): 0 or an errno value.
    std::function<int(const std::string& path)> removeFile;

private:
    static std::string AddLastYen(const std::string& s) { return !s.empty() && s.back() == '/' ? s : s + "/"; }
    void box(const std::string& text);

    foundation::PromptService& prompt_;
    std::string errMsg_;
};

}  // namespace qel::conftool
