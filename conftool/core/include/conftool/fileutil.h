#pragma once
// Finds a file on a search path and reads its version numbers: the suite's binaries carry
// a version note (name "Qelport", type 1, four 32-bit numbers); another shared library
// takes the numbers after ".so." in its real file name, padded to four.
#include <cstdint>
#include <string>

namespace qel::conftool {

inline constexpr const char* kVersionNoteName = "Qelport";
inline constexpr uint32_t kVersionNoteType = 1;

class FileUtil {
public:
    // An empty search path: the libraries mapped into the process, then a shared library
    // where the loader finds it, then the program's own folder, LD_LIBRARY_PATH and PATH. Otherwise the folders of sSearchPath (":" between them).
    bool mSearchPath(const std::string& sSearchPath, const std::string& sFileName, const std::string& sExtention,
                     std::string& sFindPath);
    // A bare name is found as mSearchPath finds it. File and product version are the same.
    bool mGetFileVersionInfoString(const std::string& strTargetFileName, std::string& strFileVersion,
                                   std::string& strProductVersion);
    const std::string& pErrorMessage() const { return errorMessage_; }
    int32_t pErrorCode() const { return errorCode_; }

    // The four numbers of a binary's version note; false when it has none.
    static bool readVersionNote(const std::string& path, uint32_t (&numbers)[4]);
    // The running program's version as major.minor.revision from its version note ("0.0.0"
    // without one).
    static std::string ownVersion();

private:
    std::string errorMessage_;
    int32_t errorCode_ = 0;
};

}  // namespace qel::conftool
