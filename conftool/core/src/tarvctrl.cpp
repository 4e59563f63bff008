/*
 * Creates, lists and extracts tar archives by building command strings for the tar32v library and
 * turning its output buffer into numbered lines. Relative paths are taken from workDir_, a folder
 * kept in the object, so the process's own current folder is not changed. mCreate, mExtract and
 * mList check their input and share plainCall; mCreateEx and mExtractEx wrap the first two,
 * switching workDir_ for the call, working on a temporary archive there and putting workDir_ back.
 * Their result is 0 on success, otherwise a code with the explanation in errMsg_.
 */
#include "conftool/tarvctrl.h"

#include "foundation/errtext.h"
#include "platform/tempfiles.h"
#include "tar32v/tar32v.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::conftool {

using namespace foundation;

namespace {

bool isFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string errorText(int err) {
    const RtError e = rtErrorFromErrno(err);
    std::string text = std::to_string(e.number) + ":" + e.description;
    if (e.number == kErrPermissionDenied) text += "\r\nIf the floppy disk is write protected release it.";
    return text;
}

}  // namespace

// A supplied clock replaces the system time, which makes names built from the time predictable.
std::tm Conf_LocalTime(const std::function<std::tm()>& clock) {
    if (clock) return clock();
    std::tm t{};
    const std::time_t now = std::time(nullptr);
    ::localtime_r(&now, &t);
    return t;
}

// Copies a regular file with its permission bits and returns 0 or an errno value. O_NOFOLLOW makes
// a link as the source fail, so a caller that accepts links must resolve them first, as mExtractEx
// does.
int CopyFileReplacing(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno ? errno : EINVAL;
        ::close(in);
        return S_ISREG(st.st_mode) ? err : EINVAL;
    }
    // A destination without owner write is refused, as a read-only file is.
    struct stat dst {};
    // lstat looks at the destination itself, so a link there is not judged by the mode of its
    // target.
    if (::lstat(to.c_str(), &dst) == 0 && S_ISREG(dst.st_mode) && !(dst.st_mode & S_IWUSR)) {
        ::close(in);
        return EACCES;
    }
    const int err = tempfiles::writeBeside(to, {.prefix = ".qelcopy-"}, [&](int out) {
        if (const int e = tempfiles::copyAll(in, out)) return e;
        // The mode is set on the open output after the data is copied, and a failure here fails
        // the whole copy.
        return ::fchmod(out, st.st_mode & 07777) == 0 ? 0 : errno;
    });
    ::close(in);
    return err;
}

bool TarvCtrl::mInitialize() {
    version_ = tar32v::TarGetVersion();
    pWithCompress(true);
    return true;
}

// The last two digits become the decimals, and the padding to three digits guarantees one before
// the point: 123 gives 1.23 and 7 gives 0.07.
std::string TarvCtrl::mGetVersion() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(version_));
    const std::string s = buf;
    return s.substr(0, s.size() - 2) + "." + s.substr(s.size() - 2);
}

int32_t TarvCtrl::mFileCountInArc(const std::string& sPath) const { return tar32v::TarGetFileCount(resolve(sPath)); }

// The three option strings must change together, so that archives are written and read in the same
// mode.
void TarvCtrl::pWithCompress(bool on) {
    createOption_ = on ? "-cvnBf" : "-cvnf";
    extractOption_ = on ? "-xvnBf" : "-xvnf";
    listOption_ = on ? "-tnBf" : "-tnf";
}

// Refills the buffer with blanks, two more than the rounded size; plainCall tells the library only
// the size without those two.
void TarvCtrl::mClearOutBuf() {
    const long n = static_cast<long>(outBufSize_ + 0.5);
    outBuf_.assign(static_cast<std::size_t>(std::max(0L, n) + 2), ' ');
}

std::string TarvCtrl::pDllName() { return tar32v::libraryFileName(); }

// Adds only the quotes that are missing. The size test handles empty text and a lone quote, which
// both become an empty quoted pair.
std::string TarvCtrl::mAddQuote(const std::string& text) {
    std::string s = text;
    if (s.empty() || s.front() != '"') s.insert(0, 1, '"');
    if (s.size() == 1 || s.back() != '"') s += '"';
    return s;
}

bool TarvCtrl::mChDriveAndDir(const std::string& DriveAndDir) {
    const std::string path = resolve(DriveAndDir);
    char real[PATH_MAX];
    // workDir_ changes only when the folder exists and resolves, so after false the old one still
    // holds.
    if (!isFolder(path) || !::realpath(path.c_str(), real)) return false;
    workDir_ = real;
    return true;
}

// Removes one slash at most; the root "/" becomes empty text.
std::string TarvCtrl::mDelLastYen(const std::string& text) {
    return !text.empty() && text.back() == '/' ? text.substr(0, text.size() - 1) : text;
}

std::string TarvCtrl::mAddLastYen(const std::string& text) {
    return !text.empty() && text.back() == '/' ? text : text + "/";
}

// The last part of a path, with or without a closing slash: /a/b and /a/b/ both give b, and the
// root gives empty text.
std::string TarvCtrl::mGetFileName(const std::string& PathName) {
    const std::string p = mAddLastYen(PathName);
    const std::size_t last = p.size() - 1;
    const std::size_t prev = last == 0 ? std::string::npos : p.rfind('/', last - 1);
    return prev == std::string::npos ? p.substr(0, last) : p.substr(prev + 1, last - prev - 1);
}

// The counterpart of mGetFileName, keeping the slash: /a/b/ gives /a/, while a bare name gives
// empty text.
std::string TarvCtrl::mGetFilePath(const std::string& PathName) {
    const std::string p = mAddLastYen(PathName);
    const std::size_t last = p.size() - 1;
    const std::size_t prev = last == 0 ? std::string::npos : p.rfind('/', last - 1);
    return prev == std::string::npos ? std::string() : p.substr(0, prev + 1);
}

// Appends month, day, hour, minute and second, so 5 March 14:07:09 gives 03_05_14_07_09. Two calls
// within one second return the same name.
std::string TarvCtrl::mGetTempName(const std::string& sPrefix) const {
    const std::tm t = Conf_LocalTime(clock);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d_%02d_%02d_%02d_%02d", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return sPrefix + buf;
}

std::string TarvCtrl::resolve(const std::string& path) const {
    if (path.empty() || path[0] == '/' || workDir_.empty()) return path;
    return mAddLastYen(workDir_) + path;
}

// Sets length to -1 when the buffer has no line feed, which differs from 0 for an empty first
// line.
std::string TarvCtrl::GetFirstLine(int32_t& length) const {
    const std::size_t lf = outBuf_.find('\n');
    if (lf == std::string::npos) {
        length = -1;
        return {};
    }
    length = static_cast<int32_t>(lf);
    return outBuf_.substr(0, lf);
}

bool TarvCtrl::FillInfoBuf(std::vector<std::string>& sInfoBuf) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t lf; (lf = outBuf_.find('\n', start)) != std::string::npos; start = lf + 1)
        parts.push_back(outBuf_.substr(start, lf - start));
    parts.push_back(outBuf_.substr(start));
    const std::size_t n = parts.size() - 1;
    sInfoBuf.assign(n, std::string());
    for (std::size_t i = 1; i < n; ++i) {
        char num[32];
        std::snprintf(num, sizeof num, "%04zu", i);
        sInfoBuf[i - 1] = std::string(num) + " " + parts[i];
    }
    outLineCount_ = static_cast<int32_t>(n) - 1;
    return true;
}

// Runs one command in workDir_. The label ends in an open bracket that the error text closes. On
// failure sInfoBuf and fileCount_ keep their earlier values.
int32_t TarvCtrl::plainCall(const std::string& label, const std::string& command, std::vector<std::string>& sInfoBuf) {
    mClearOutBuf();
    const int32_t size = static_cast<int32_t>(outBufSize_ + 0.5);
    const int32_t r = tar32v::Tar(workDir_, command, outBuf_.data(), size);
    if (r != 0) {
        errMsg_ = label + command + ")=" + std::to_string(r) + "\r\n" + tar32v::errorText(r);
        if (const std::string detail = tar32v::lastErrorDetail(); !detail.empty())
            errMsg_ += "\r\n" + detail;
        return r;
    }
    // The text ends at the NUL; the blanks behind it are cut off before the lines are read.
    const std::size_t nul = outBuf_.find('\0');
    if (nul != std::string::npos) outBuf_.resize(nul);
    int32_t length = 0;
    const std::string first = GetFirstLine(length);
    if (length > 0) {
        try {
            // A first line that is no number leaves fileCount_ as it was.
            fileCount_ = std::stoi(first);
        } catch (const std::exception&) {
        }
    }
    FillInfoBuf(sInfoBuf);
    return 0;
}

int32_t TarvCtrl::mCreate(std::vector<std::string>& sInfoBuf, const std::string& sArcPath, const std::string& sTargetDir) {
    if (!isFolder(resolve(sTargetDir))) {
        errMsg_ = "mCreate(" + sTargetDir + ") isn't exist";
        return 2;
    }
    return plainCall("mCreate(", createOption_ + " " + mAddQuote(sArcPath) + " " + mAddQuote(sTargetDir), sInfoBuf);
}

int32_t TarvCtrl::mExtract(std::vector<std::string>& sInfoBuf, const std::string& sArcPath, const std::string& optArg) {
    if (!isFile(resolve(sArcPath))) {
        errMsg_ = "mExtract(" + sArcPath + ") isn't exist";
        return 2;
    }
    // optArg follows the quoted archive name directly, so it must be empty or begin with a blank.
    return plainCall("mExtract(", extractOption_ + " " + mAddQuote(sArcPath) + optArg, sInfoBuf);
}

int32_t TarvCtrl::mList(std::vector<std::string>& sInfoBuf, const std::string& sArcPath) {
    if (!isFile(resolve(sArcPath))) {
        errMsg_ = "mList(" + sArcPath + ") isn't exist";
        return 2;
    }
    return plainCall("mList(", listOption_ + " " + mAddQuote(sArcPath), sInfoBuf);
}

int TarvCtrl::copyInto(const std::string& from, const std::string& to) const {
    return copyFile ? copyFile(from, to) : CopyFileReplacing(from, to);
}

// Packs from the parent of the target, so the command names only the last folder: for /data/cfg/
// the work folder is /data and the folder packed is cfg.
int32_t TarvCtrl::mCreateEx(std::vector<std::string>& sInfoBuf, const std::string& sArcPath,
                            const std::string& sTargetDir) {
    const std::string noted = workDir_;
    int32_t r = 0;
    if (!mChDriveAndDir(mDelLastYen(sTargetDir) + "/..")) {
        errMsg_ = "No such directory (" + sTargetDir + ")";
        r = -1;
    } else {
        const std::string temp = mGetTempName("TarCtrl_") + pSuffix();
        const std::string tempPath = mAddLastYen(workDir_) + temp;
        r = mCreate(sInfoBuf, temp, mGetFileName(sTargetDir));
        if (r == 0) {
            // The old destination stays until the new archive is complete beside it.
            const std::string dest = sArcPath[0] == '/' || noted.empty() ? sArcPath : mAddLastYen(noted) + sArcPath;
            if (int err = copyInto(tempPath, dest); err != 0) {
                r = rtErrorFromErrno(err).number;
                errMsg_ = errorText(err);
            }
            ::unlink(tempPath.c_str());
        }
    }
    workDir_ = noted;
    return r;
}

// Extracts from a temporary copy placed in the target folder; without entries, no names are added
// to the command.
int32_t TarvCtrl::mExtractEx(std::vector<std::string>& sInfoBuf, const std::string& sArcPath,
                             const std::string& sTargetDir, const std::vector<std::string>& entries) {
    const std::string noted = workDir_;
    // The archive the user chose through a link is the file the link names.
    std::string archive = resolve(sArcPath);
    // Resolved before workDir_ changes, since a relative path would mean another file afterwards.
    // If this fails, the unresolved path goes on to the isFile check.
    if (char real[PATH_MAX]; ::realpath(archive.c_str(), real)) archive = real;
    int32_t r = 0;
    if (!isFile(archive)) {
        errMsg_ = "mExtractEx(" + sArcPath + ") isn't exist";
        r = 2;
    } else if (!mChDriveAndDir(sTargetDir)) {
        errMsg_ = "No such directory (" + sTargetDir + ")";
        r = -1;
    } else {
        const std::string temp = mGetTempName("TarCtrl_") + pSuffix();
        const std::string tempPath = mAddLastYen(workDir_) + temp;
        if (int err = copyInto(archive, tempPath); err != 0) {
            r = rtErrorFromErrno(err).number;
            errMsg_ = errorText(err);
        } else {
            std::string optArg;
            for (const auto& e : entries) {
                // Entries are put in quotes within one command string, so a quote inside a name
                // would end its argument early; the whole extraction is refused.
                if (e.find('"') != std::string::npos) {
                    errMsg_ = "mExtract(" + e + ")=" + std::to_string(tar32v::kTarErrCommand) + "\r\n" +
                              tar32v::errorText(tar32v::kTarErrCommand);
                    r = tar32v::kTarErrCommand;
                    break;
                }
                optArg += " " + mAddQuote(e);
            }
            if (r == 0) r = mExtract(sInfoBuf, temp, optArg);
            // The copy goes in every case: a refused archive leaves nothing behind.
            ::unlink(tempPath.c_str());
        }
    }
    workDir_ = noted;
    return r;
}

}  // namespace qel::conftool
