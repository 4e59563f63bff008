#pragma once
// The archiver control of the backup: command strings for the archiver, the composite
// create (through a temporary archive beside the folder, then into place at the
// destination) and extract (through a temporary copy in the target folder), and the small
// path routines. Every archiver call runs in the working folder held here; the process's
// current folder is never changed.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace qel::conftool {

class TarvCtrl {
public:
    bool mInitialize();
    bool mTerminate() { return true; }
    int16_t mGetVersionNum() const { return version_; }
    // "0.58" for 58, "1.23" for 123.
    std::string mGetVersion() const;
    int32_t mFileCountInArc(const std::string& sPath) const;

    int32_t mCreate(std::vector<std::string>& sInfoBuf, const std::string& sArcPath, const std::string& sTargetDir);
    int32_t mCreateEx(std::vector<std::string>& sInfoBuf, const std::string& sArcPath, const std::string& sTargetDir);
    // optArg: entry names to extract, each in quotes after a blank (empty: all).
    int32_t mExtract(std::vector<std::string>& sInfoBuf, const std::string& sArcPath, const std::string& optArg);
    int32_t mExtractEx(std::vector<std::string>& sInfoBuf, const std::string& sArcPath, const std::string& sTargetDir,
                       const std::vector<std::string>& entries = {});
    int32_t mList(std::vector<std::string>& sInfoBuf, const std::string& sArcPath);

    static std::string mAddQuote(const std::string& text);
    // Sets the working folder; false (and nothing changes) for a missing folder.
    bool mChDriveAndDir(const std::string& DriveAndDir);
    const std::string& workingFolder() const { return workDir_; }
    static std::string mDelLastYen(const std::string& text);
    static std::string mAddLastYen(const std::string& text);
    static std::string mGetFileName(const std::string& PathName);
    static std::string mGetFilePath(const std::string& PathName);
    std::string mGetTempName(const std::string& sPrefix) const;

    const std::string& pErrMsg() const { return errMsg_; }
    void pWithCompress(bool on);
    void pOutBufSize(double size) {
        outBufSize_ = size;
        mClearOutBuf();
    }
    void mClearOutBuf();
    int32_t pOutBufFileCount() const { return outLineCount_; }
    int32_t pGetFileCount() const { return fileCount_; }
    static std::string pSuffix() { return ".ibk"; }
    static std::string pDllName();

    // The clock of the temporary names (tests); null: local time.
    std::function<std::tm()> clock;
    // Copies a file (tests make it fail): 0 or an errno value.
    std::function<int(const std::string& from, const std::string& to)> copyFile;

private:
    int32_t plainCall(const std::string& label, const std::string& command, std::vector<std::string>& sInfoBuf);
    std::string GetFirstLine(int32_t& length) const;
    bool FillInfoBuf(std::vector<std::string>& sInfoBuf);
    // Copies from to to beside it and renames into place: 0 or an errno value.
    int copyInto(const std::string& from, const std::string& to) const;
    std::string resolve(const std::string& path) const;

    int16_t version_ = 0;
    std::string errMsg_;
    double outBufSize_ = 0;
    std::string outBuf_;
    int32_t outLineCount_ = 0;
    int32_t fileCount_ = 0;
    std::string createOption_, extractOption_, listOption_;
    std::string workDir_;
};

// The clock's time when one is given, else the local time now.
std::tm Conf_LocalTime(const std::function<std::tm()>& clock);

// Copies a regular file beside its destination under an exclusive temporary name, with
// the source's permission bits, and renames it into place: 0 or an errno value. Neither
// name is followed when it is a symbolic link.
int CopyFileReplacing(const std::string& from, const std::string& to);

}  // namespace qel::conftool
