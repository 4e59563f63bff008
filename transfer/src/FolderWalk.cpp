// Folder transfers: a whole folder tree between the CNC's folder memory and a PC folder,
// file by file through the folder-memory loops, with one result line per folder and file.
//
// A transfer is one connection. The walk goes down the tree one level per call and hands
// back up only its result and whether the whole transfer must stop. A failed entry is
// written to the result file and, unless the caller asked to stop at the first one, the
// walk goes on; a cancel, a lost connection or a line that cannot be written stop
// everything.
#include "BlockLoop.h"
#include "LibCore.h"
#include "ListedName.h"

#include "platform/textutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace qelcomm {

struct FolderWalkRun {
    CLibCore& Core;
    CCnc& Cnc;
    CErr& Err;
    bool InJob;
    int32_t JobId;
    FileHandle Result;  // kInvalidHandle: no result file
    int32_t Flags;
    int32_t Retries;
    int32_t WaitMs;
    // A download's PC tree: the real path of its top folder, and the folders entered so far
    // (device and inode), so links never lead out of it or round in circles.
    std::string RootReal;
    std::set<std::pair<dev_t, ino_t>> Visited;
};

namespace {

const WorkerSpec kUploadFolderSpec{"UploadFolderBEx", 36, "UploadFolderB_Func", 606};
const WorkerSpec kDownloadFolderSpec{"DownloadFolderBEx", 38, "DownloadFolderB_Func", 607};

enum FolderArg { kFlags = 0, kRetries = 1, kWaitMs = 2 };

enum : int32_t {
    kStopAtFirst = 1 << 0,
    kKeepExisting = 1 << 1,
    kNoSubFolders = 1 << 2,
    kEightDigits = 1 << 3,
};

constexpr std::size_t kCncFolderMax = 209;
constexpr std::size_t kCncPathMax = 241;
constexpr std::size_t kUploadPcFolderMax = 247;
constexpr std::size_t kDownloadPcFolderMax = 259;
constexpr std::size_t kResultFileMax = 259;
constexpr int kPageMax = 100;

// What a walk does after an entry.
enum class Next { GoOn, End, Stop };

// One level of a walk.
struct WalkLevel {
    const std::string& CncFolder;
    const std::string& PcFolder;
    int16_t Status = 0;
    bool FolderLineWritten = false;
    bool SomeEntryFailed = false;
};

std::string messageOf(const CommErrInfo& info) {
    return qel::text::fromField(info.Message, sizeof info.Message);
}

int writeFolderLine(FolderWalkRun& run, WalkLevel& level) {
    if (level.FolderLineWritten) return 1;
    level.FolderLineWritten = true;
    return CLibCore::WriteResultLine(run.Result, level.CncFolder, level.Status, 0, std::string(),
                                     run.Err);
}

// The folder could not be walked: its line with the error, and the walk ends with 0. A line
// that cannot be written stops the whole transfer.
int folderFailure(FolderWalkRun& run, WalkLevel& level, bool& stopAll) {
    CommErrInfo info;
    std::memset(&info, 0, sizeof info);
    if (run.Err.GetLastErr(&info) != 1 ||
        !CLibCore::WriteResultLine(run.Result, level.CncFolder, level.Status, info.ErrKind,
                                   messageOf(info), run.Err))
        stopAll = true;
    return 0;
}

// An entry failed. linePath: the line to write for it, or null for a sub-folder whose walk
// has written its own (childStop: that walk asked to stop everything).
Next entryFailure(FolderWalkRun& run, WalkLevel& level, const std::string* linePath,
                  int16_t status, bool childStop) {
    CommErrInfo info;
    std::memset(&info, 0, sizeof info);
    if (run.Err.GetLastErr(&info) != 1) return Next::Stop;
    if (linePath) {
        if (!CLibCore::WriteResultLine(run.Result, *linePath, status, info.ErrKind, messageOf(info),
                                       run.Err))
            return Next::Stop;
    } else if (childStop) {
        return Next::Stop;
    }
    // A cancel or a lost connection ends everything, whatever the flags say.
    if (run.InJob && info.ErrKind == kErrAsync && info.LibCode == -1) return Next::Stop;
    if (IsLinkLostError(info.ErrKind, info.MainCode)) return Next::Stop;
    if (run.Flags & kStopAtFirst) return Next::End;
    level.SomeEntryFailed = true;
    return Next::GoOn;
}

// A name the CNC should never list (ListedNameOf refused it): kind 3, -7 with the entry's
// CNC path, and its line; control characters of the name are shown as "?".
Next refuseListedName(FolderWalkRun& run, WalkLevel& level, const std::string& cncFolder,
                      const std::string& name, const char* tail) {
    const std::string cncPath = cncFolder + PrintableName(name) + tail;
    if (run.Err.SetCncName(cncPath) >= 0) run.Err.SetLibError(Layer::CLibCore, -7);
    return entryFailure(run, level, &cncPath, 0, false);
}

// An entry that would stop the whole transfer: its line with the cause first, so the result
// file tells what stopped it.
Next stopAtEntry(FolderWalkRun& run, const std::string& linePath, int16_t status) {
    CommErrInfo info;
    std::memset(&info, 0, sizeof info);
    if (run.Err.GetLastErr(&info) == 1)
        CLibCore::WriteResultLine(run.Result, linePath, status, info.ErrKind, messageOf(info), run.Err);
    return Next::Stop;
}

// Closes a result file on every way out.
struct ResultFile {
    FileHandle h = kInvalidHandle;
    ~ResultFile() { CLibCore::WinCloseHandle(h, 307, nullptr); }
    // The closing at the end; records its failure only when err is given.
    int Close(CErr* err) {
        const FileHandle held = h;
        h = kInvalidHandle;
        return CLibCore::WinCloseHandle(held, 307, err);
    }
};

// Text of a line: a line break would split it, and no control character belongs in it.
std::string oneLine(const std::string& text) {
    std::string out(text);
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) ch = ' ';
    }
    return out;
}

// The argument checks of the folder transfers; 1 when they pass.
int checkFolderArgs(bool upload, const char* cncFolder, const char* pcFolder,
                    const FolderTransferInfo* info, const char* resultFile, CErr& err) {
    return RunGuarded(&err, upload ? 571 : 575, 0, [&]() -> int {
        auto refuse = [&](int32_t code) {
            err.SetLibError(Layer::CLibCore, code);
            return 0;
        };
        if (!cncFolder || !pcFolder || !info) return refuse(-3);
        const std::string cnc(cncFolder);
        if (cnc.size() > kCncFolderMax) return refuse(-4);
        if (std::strlen(pcFolder) > (upload ? kUploadPcFolderMax : kDownloadPcFolderMax))
            return refuse(-8);
        if (resultFile && std::strlen(resultFile) > kResultFileMax) return refuse(-9);
        if (cnc.empty() || cnc.back() != '/') return refuse(-11);
        if (upload) {
            // The folder's name becomes the PC target's: never one that leaves PcFolder.
            const std::string folder = cnc.substr(0, cnc.size() - 1);
            const std::string name = folder.substr(folder.rfind('/') + 1);
            if (name.empty() || name == "." || name == "..") return refuse(-11);
        }
        return 1;
    });
}

// Entry of a folder transfer: its name and code, and its three names.
int enterFolderTransfer(CErr& err, const char* name, int32_t code, const char* cncFolder,
                        const char* pcFolder, const char* resultFile) {
    err.SetSlot(Layer::CLibCore, name, code);
    if (err.SetCncName(cncFolder) < 0) return 0;
    if (err.SetPcName(pcFolder) < 0) return 0;
    return err.SetOutFileName(resultFile) >= 0 ? 1 : 0;
}

CJobArgument folderJobArgs(const char* cncFolder, const char* pcFolder,
                           const FolderTransferInfo* info, const char* resultFile) {
    CJobArgument args;
    args.Text2.Set(pcFolder);
    args.Text3.Set(cncFolder);
    args.Text4.Set(resultFile);
    args.Numbers[kFlags] = info->Flags;
    args.Numbers[kRetries] = info->Retries;
    args.Numbers[kWaitMs] = info->WaitMs;
    return args;
}

FolderTransferInfo folderInfoOf(const CJobArgument& arg) {
    return FolderTransferInfo{arg.Numbers[kFlags], arg.Numbers[kRetries], arg.Numbers[kWaitMs]};
}

}  // namespace

// ---- the result file ----

int CLibCore::WriteResultLine(FileHandle h, const std::string& cncPath, int16_t status,
                              int16_t kind, const std::string& message, CErr& err) {
    return RunGuarded(&err, 574, 0, [&]() -> int {
        if (h == kInvalidHandle) return 1;
        // Fields 1 and 4 keep their ";": a reader takes field 1 up to the ";" that two
        // numbers follow, and field 4 as the rest of the line.
        const std::string line = oneLine(cncPath) + ";" + std::to_string(status) + ";" +
                                 std::to_string(kind) + ";" + oneLine(message) + "\r\n";
        return WinWriteFile(h, line.data(), static_cast<uint32_t>(line.size()), 308, &err);
    });
}

// ---- the runs ----

int CLibCore::UploadFolderRun(const char* cncFolder, const char* pcFolder,
                              const FolderTransferInfo& info, const char* resultFile, CCnc& cnc,
                              bool job, int32_t jobId, CErr& err) {
    return RunGuarded(&err, 572, 0, [&]() -> int {
        ResultFile result;
        if (resultFile) {
            result.h = WinCreateFile(resultFile, O_WRONLY | O_CREAT | O_TRUNC, 306, &err);
            if (result.h == kInvalidHandle) return 0;
        }
        // The CNC folder goes into PcFolder under its own name.
        std::string folder(cncFolder);
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
        const std::string name = folder.substr(folder.rfind('/') + 1);
        std::string pc(pcFolder);
        if (!pc.empty() && pc.back() == '/') pc.pop_back();
        const std::string target = pc + "/" + name + "/";

        FolderWalkRun run{*this, cnc, err, job, jobId, result.h, info.Flags, info.Retries,
                          info.WaitMs, {}, {}};
        bool stopAll = false;
        const int ok = UploadFolderWalk(cncFolder, target, run, stopAll);
        // After a failed walk its error stands.
        if (!result.Close(ok ? &err : nullptr)) return 0;
        return ok;
    });
}

int CLibCore::DownloadFolderRun(const char* cncFolder, const char* pcFolder,
                                const FolderTransferInfo& info, const char* resultFile,
                                CCnc& cnc, bool job, int32_t jobId, CErr& err) {
    return RunGuarded(&err, 576, 0, [&]() -> int {
        ResultFile result;
        if (resultFile) {
            result.h = WinCreateFile(resultFile, O_WRONLY | O_CREAT | O_TRUNC, 306, &err);
            if (result.h == kInvalidHandle) return 0;
        }
        // The PC folder goes into CncFolder under its own name.
        std::string pc(pcFolder);
        while (!pc.empty() && pc.back() == '/') pc.pop_back();
        const std::size_t slash = pc.rfind('/');
        const std::string name = slash == std::string::npos ? pc : pc.substr(slash + 1);
        const std::string target = std::string(cncFolder) + name + "/";
        const std::string source = pc + "/";

        FolderWalkRun run{*this, cnc, err, job, jobId, result.h, info.Flags, info.Retries,
                          info.WaitMs, {}, {}};
        if (char* real = ::realpath(source.c_str(), nullptr)) {
            run.RootReal = real;
            std::free(real);
            struct stat st {};
            if (::stat(run.RootReal.c_str(), &st) == 0) run.Visited.emplace(st.st_dev, st.st_ino);
        }
        bool stopAll = false;
        const int ok = DownloadFolderWalk(target, source, run, stopAll);
        if (!result.Close(ok ? &err : nullptr)) return 0;
        return ok;
    });
}

// ---- the upload walk ----

namespace {

// One listed file of an upload.
Next uploadFile(FolderWalkRun& run, WalkLevel& level, const nox::DirBEntry& entry,
                bool infoSupported, const UploadRetryInfo& loop) {
    CErr& err = run.Err;
    std::string name;
    if (!ListedNameOf(entry.Name, sizeof entry.Name, name))
        return refuseListedName(run, level, level.CncFolder, name, "");
    // The listed name keeps the listing's leading zeros; the CNC calls take them off.
    const std::string pcPath = level.PcFolder + name;
    const std::string cncPath = level.CncFolder + name;
    if (err.SetPcName(level.PcFolder) < 0 || err.SetCncName(cncPath) < 0)
        return entryFailure(run, level, &cncPath, 0, false);

    if (run.InJob && !run.Core.CheckCancel(run.JobId, &err))
        return entryFailure(run, level, &cncPath, 0, false);

    int16_t status = 0;
    int16_t kind = 0;
    if (!CLibCore::GetPathKind(pcPath.c_str(), &kind, &err))
        return entryFailure(run, level, &cncPath, 0, false);
    if (kind == 2) {
        err.SetLibError(Layer::CLibCore, -5, kErrAsync);
        return entryFailure(run, level, &cncPath, 0, false);
    }
    if (kind == 1) {
        if (run.Flags & kKeepExisting) {
            return CLibCore::WriteResultLine(run.Result, cncPath, 2, 0, std::string(), err)
                       ? Next::GoOn
                       : Next::Stop;
        }
        status = 1;
    }
    if (cncPath.size() > kCncPathMax) {
        err.SetLibError(Layer::CLibCore, -4);
        return entryFailure(run, level, &cncPath, status, false);
    }

    int32_t total = entry.Size;
    if (infoSupported) {
        // The CNC knows the program by its own name, without the listing's zeros.
        std::string unpadded;
        if (!run.Cnc.DelOnumZero(cncPath.c_str(), unpadded, &err))
            return stopAtEntry(run, cncPath, status);
        nox::PrgInfRequest request{};
        qel::text::copyToField(request.Path, sizeof request.Path, unpadded);
        request.Value1 = 1;
        request.Value2 = 0;
        nox::PrgInfReply reply{};
        if (!run.Cnc.RdPdfPrgInf(&request, &reply, &err)) return stopAtEntry(run, cncPath, status);
        total = reply.Bytes;
    }

    if (!run.Core.UploadBLoop(0, pcPath.c_str(), cncPath.c_str(), &loop, run.Cnc, run.InJob,
                              run.JobId, err, total))
        return entryFailure(run, level, &cncPath, status, false);
    return CLibCore::WriteResultLine(run.Result, cncPath, status, 0, std::string(), err)
               ? Next::GoOn
               : Next::Stop;
}

// One listed sub-folder of an upload.
Next uploadSubFolder(FolderWalkRun& run, WalkLevel& level, const nox::DirBEntry& entry) {
    CErr& err = run.Err;
    std::string name;
    if (!ListedNameOf(entry.Name, sizeof entry.Name, name))
        return refuseListedName(run, level, level.CncFolder, name, "/");
    const std::string pcSub = level.PcFolder + name + "/";
    const std::string cncSub = level.CncFolder + name + "/";
    if (err.SetPcName(level.PcFolder) < 0 || err.SetCncName(cncSub) < 0)
        return entryFailure(run, level, &level.CncFolder, 0, false);
    if (cncSub.size() > kCncFolderMax) {
        // Written as a line of the folder being walked.
        err.SetLibError(Layer::CLibCore, -4);
        return entryFailure(run, level, &level.CncFolder, 0, false);
    }
    bool childStop = false;
    if (run.Core.UploadFolderWalk(cncSub, pcSub, run, childStop)) return Next::GoOn;
    return entryFailure(run, level, nullptr, 0, childStop);
}

}  // namespace

int CLibCore::UploadFolderWalk(const std::string& cncFolder, const std::string& pcFolder,
                               FolderWalkRun& run, bool& stopAll) {
    stopAll = false;
    CErr& err = run.Err;
    return RunGuarded(&err, 573, 0, [&]() -> int {
        WalkLevel level{cncFolder, pcFolder};
        if (err.SetCncName(cncFolder) < 0 || err.SetPcName(pcFolder) < 0)
            return folderFailure(run, level, stopAll);
        const int32_t listOption = (run.Flags & kEightDigits) ? 1 : 0;
        const UploadRetryInfo loop{(run.Flags & kKeepExisting) ? 0 : 1, run.Retries, run.WaitMs};

        if (run.InJob && !CheckCancel(run.JobId, &err)) return folderFailure(run, level, stopAll);

        // The PC folder: found, or made.
        int16_t kind = 0;
        if (!GetPathKind(pcFolder.c_str(), &kind, &err)) return folderFailure(run, level, stopAll);
        if (kind == 1) {
            err.SetLibError(Layer::CLibCore, -4, kErrAsync);
            return folderFailure(run, level, stopAll);
        }
        if (kind == 2) {
            level.Status = 2;
        } else if (!WinCreateDirectory(pcFolder.c_str(), &err)) {
            if (err.ErrKind != kErrSystem || err.LibCode != EEXIST)
                return folderFailure(run, level, stopAll);
            level.Status = 2;  // made meanwhile by someone else
            ClearTransferError(err);
        }

        nox::DirBCounts counts{};
        if (!run.Cnc.RdPdfSubDirN(cncFolder.c_str(), &counts, &err))
            return folderFailure(run, level, stopAll);
        const int folderCount = std::max<int>(0, counts.FolderCount);
        const int fileCount = std::max<int>(0, counts.FileCount);
        const int total = folderCount + fileCount;
        if (total == 0) {
            if (!writeFolderLine(run, level)) stopAll = true;
            return stopAll ? 0 : 1;
        }

        // Files first, from one listing; then the sub-folders, from a second one.
        bool filesPhase = fileCount > 0;
        const bool infoSupported = run.Cnc.IsPdfSupported() != 0;
        int remaining = total;
        int nextIndex = 0;
        while (remaining > 0) {
            const int page = std::min(remaining, kPageMax);
            remaining -= page;
            std::vector<nox::DirBEntry> entries;
            try {
                entries.resize(static_cast<std::size_t>(page));
            } catch (const std::bad_alloc&) {
                err.SetLibError(Layer::CLibCore, -41);
                return folderFailure(run, level, stopAll);
            }
            nox::DirBRequest request{};
            qel::text::copyToField(request.Path, sizeof request.Path, cncFolder);
            request.ReqNum = static_cast<int16_t>(nextIndex);
            request.SizeKind = request.ListType = infoSupported ? 0 : 1;
            request.Reserved = 0;
            int16_t count = static_cast<int16_t>(page);
            if (!run.Cnc.RdPdfAllDir(&count, &request, listOption, entries.data(), &err))
                return folderFailure(run, level, stopAll);
            nextIndex += count;
            const int listed = std::clamp<int>(count, 0, page);

            if (!writeFolderLine(run, level)) {
                stopAll = true;
                return 0;
            }
            if (filesPhase) {
                for (int i = 0; i < listed; ++i) {
                    if (entries[i].DataKind != 1) continue;
                    const Next next = uploadFile(run, level, entries[i], infoSupported, loop);
                    if (next == Next::Stop) stopAll = true;
                    if (next != Next::GoOn) return 0;
                }
                if (remaining == 0 && !(run.Flags & kNoSubFolders) && folderCount > 0) {
                    filesPhase = false;
                    remaining = total;
                    nextIndex = 0;
                }
            } else {
                if (run.Flags & kNoSubFolders) break;
                for (int i = 0; i < listed; ++i) {
                    if (entries[i].DataKind != 0) continue;
                    const Next next = uploadSubFolder(run, level, entries[i]);
                    if (next == Next::Stop) stopAll = true;
                    if (next != Next::GoOn) return 0;
                }
            }
        }
        if (level.SomeEntryFailed) {
            err.SetLibError(Layer::CLibCore, -6, kErrAsync);
            return 0;
        }
        return 1;
    });
}

// ---- the download walk ----

namespace {

enum class Pass { Files, Folders };

// Whether a PC entry, links followed, lies inside the download's top folder. One that
// cannot be resolved is left to the transfer, which reports why it cannot be read.
bool insideRoot(const FolderWalkRun& run, const std::string& pcPath) {
    char* real = ::realpath(pcPath.c_str(), nullptr);
    if (!real) return true;
    const std::string resolved(real);
    std::free(real);
    if (run.RootReal.empty()) return false;
    const std::string root = run.RootReal == "/" ? "/" : run.RootReal + "/";
    return resolved.compare(0, root.size(), root) == 0 && resolved.size() > root.size();
}

// Enters a PC sub-folder once: inside the top folder and not entered before.
bool enterOnce(FolderWalkRun& run, const std::string& pcSub) {
    if (!insideRoot(run, pcSub)) return false;
    struct stat st {};
    if (::stat(pcSub.c_str(), &st) != 0) return true;  // the walk reports what it meets
    return run.Visited.emplace(st.st_dev, st.st_ino).second;
}

// A PC entry that leads out of the top folder or back into a folder already walked: kind 3,
// -16 naming it, and its line; nothing of it is read or offered.
Next refuseLeadingOut(FolderWalkRun& run, WalkLevel& level, const std::string& pcPath,
                      const std::string& linePath) {
    if (run.Err.SetPcName(PrintableName(pcPath)) >= 0) run.Err.SetLibError(Layer::CLibCore, -16);
    return entryFailure(run, level, &linePath, 0, false);
}

// Lists a PC folder in byte order of the names, "." and ".." left out. The folder line
// follows the first successful look into the folder. 1, or 0 with the folder failure (or
// the stop) recorded.
int listPcFolder(FolderWalkRun& run, WalkLevel& level, std::vector<FindData>& out,
                 bool& stopAll) {
    CErr& err = run.Err;
    out.clear();
    FindData data;
    const FindHandle h = CLibCore::WinFindFirstFile((level.PcFolder + "*").c_str(), &data, &err);
    if (h == kInvalidHandle) return folderFailure(run, level, stopAll);
    if (!writeFolderLine(run, level)) {
        CLibCore::WinFindClose(h, nullptr);
        stopAll = true;
        return 0;
    }
    for (;;) {
        if (data.Name != "." && data.Name != "..") out.push_back(data);
        if (CLibCore::WinFindNextFile(h, &data, &err)) continue;
        if (err.ErrKind == kErrSystem && err.LibCode == kNoMoreFiles) {
            ClearTransferError(err);
            break;
        }
        CLibCore::WinFindClose(h, nullptr);
        return folderFailure(run, level, stopAll);
    }
    if (!CLibCore::WinFindClose(h, &err)) return folderFailure(run, level, stopAll);
    std::sort(out.begin(), out.end(),
              [](const FindData& a, const FindData& b) { return a.Name < b.Name; });
    return 1;
}

}  // namespace

int CLibCore::DownloadFolderWalk(const std::string& cncFolder, const std::string& pcFolder,
                                 FolderWalkRun& run, bool& stopAll) {
    stopAll = false;
    CErr& err = run.Err;
    return RunGuarded(&err, 577, 0, [&]() -> int {
        WalkLevel level{cncFolder, pcFolder};
        if (err.SetCncName(cncFolder) < 0 || err.SetPcName(pcFolder) < 0)
            return folderFailure(run, level, stopAll);
        const RetryInfo loop{run.Retries, run.WaitMs};

        if (run.InJob && !CheckCancel(run.JobId, &err)) return folderFailure(run, level, stopAll);
        if (cncFolder.size() > kCncFolderMax) {
            err.SetLibError(Layer::CLibCore, -4);
            return folderFailure(run, level, stopAll);
        }

        // The CNC folder: found, or made.
        int16_t kind = 2;
        if (!run.Cnc.N2_Pdf_Isdir(cncFolder.c_str(), &kind, &err))
            return folderFailure(run, level, stopAll);
        if (kind == 0) {
            level.Status = 2;
        } else {
            std::string path = qel::text::utf8Cut(cncFolder, kCncPathMax);
            if (!run.Cnc.PdfAdd(path, &err)) return folderFailure(run, level, stopAll);
        }

        std::vector<FindData> entries;
        for (Pass pass : {Pass::Files, Pass::Folders}) {
            if (pass == Pass::Folders && (run.Flags & kNoSubFolders)) break;
            if (!listPcFolder(run, level, entries, stopAll)) return 0;
            for (const FindData& entry : entries) {
                Next next = Next::GoOn;
                if (pass == Pass::Files && !entry.IsDirectory) {
                    // Anything but a folder is offered as a file; the loop takes regular
                    // files only.
                    const std::string cncPath = cncFolder + entry.Name;
                    const std::string pcPath = pcFolder + entry.Name;
                    if (!insideRoot(run, pcPath)) {
                        next = refuseLeadingOut(run, level, pcPath, cncPath);
                    } else if (err.SetPcName(pcPath) < 0 ||
                        (run.InJob && !CheckCancel(run.JobId, &err)) ||
                        !DownloadBLoop(0, pcPath.c_str(), cncFolder.c_str(), &loop, run.Cnc,
                                       run.InJob, run.JobId, err)) {
                        next = entryFailure(run, level, &cncPath, 0, false);
                    } else if (!WriteResultLine(run.Result, cncPath, 0, 0, std::string(), err)) {
                        next = Next::Stop;
                    }
                } else if (pass == Pass::Folders && entry.IsDirectory) {
                    const std::string cncSub = cncFolder + entry.Name + "/";
                    const std::string pcSub = pcFolder + entry.Name + "/";
                    bool childStop = false;
                    if (!enterOnce(run, pcSub)) {
                        next = refuseLeadingOut(run, level, pcSub, cncSub);
                    } else if (err.SetCncName(cncSub) < 0 || err.SetPcName(pcSub) < 0) {
                        next = entryFailure(run, level, nullptr, 0, false);
                    } else if (!DownloadFolderWalk(cncSub, pcSub, run, childStop)) {
                        next = entryFailure(run, level, nullptr, 0, childStop);
                    }
                }
                if (next == Next::Stop) stopAll = true;
                if (next != Next::GoOn) return 0;
            }
        }
        if (level.SomeEntryFailed) {
            err.SetLibError(Layer::CLibCore, -7, kErrAsync);
            return 0;
        }
        return 1;
    });
}

// ---- the workers ----

int32_t UploadFolderB_Func(WorkerContext& ctx) {
    const FolderTransferInfo info = folderInfoOf(ctx.Arg);
    return ctx.Core.UploadFolderRun(ctx.Arg.Text3.Get(), ctx.Arg.Text2.Get(), info,
                                    ctx.Arg.Text4.Get(), ctx.Cnc, true, ctx.JobId, ctx.Err)
               ? kJobDone
               : kJobFailed;
}

int32_t DownloadFolderB_Func(WorkerContext& ctx) {
    const FolderTransferInfo info = folderInfoOf(ctx.Arg);
    return ctx.Core.DownloadFolderRun(ctx.Arg.Text3.Get(), ctx.Arg.Text2.Get(), info,
                                      ctx.Arg.Text4.Get(), ctx.Cnc, true, ctx.JobId, ctx.Err)
               ? kJobDone
               : kJobFailed;
}

// ---- the engine side of the exports ----

int32_t CLibCore::UploadFolderB(const CncConnRecord& rec, const char* cncFolder,
                                const char* pcFolder, const FolderTransferInfo* info,
                                const char* resultFile) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterFolderTransfer(err_, "UploadFolderB", 135, cncFolder, pcFolder, resultFile))
            return 0;
        if (!checkFolderArgs(true, cncFolder, pcFolder, info, resultFile, err_)) return 0;
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return UploadFolderRun(cncFolder, pcFolder, *info, resultFile, *cnc_, false, 0, err_);
    });
}

int32_t CLibCore::UploadFolderBEx(const CncConnRecord& rec, const char* cncFolder,
                                  const char* pcFolder, const FolderTransferInfo* info,
                                  const char* resultFile) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterFolderTransfer(err_, "UploadFolderBEx", 136, cncFolder, pcFolder, resultFile))
            return 0;
        if (!checkFolderArgs(true, cncFolder, pcFolder, info, resultFile, err_)) return 0;
        return StartAsyncJob(rec, folderJobArgs(cncFolder, pcFolder, info, resultFile),
                             kUploadFolderSpec, UploadFolderB_Func);
    });
}

int32_t CLibCore::DownloadFolderB(const CncConnRecord& rec, const char* cncFolder,
                                  const char* pcFolder, const FolderTransferInfo* info,
                                  const char* resultFile) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterFolderTransfer(err_, "DownloadFolderB", 137, cncFolder, pcFolder, resultFile))
            return 0;
        if (!checkFolderArgs(false, cncFolder, pcFolder, info, resultFile, err_)) return 0;
        CncConnection conn(*this, rec);
        if (!conn.Connected()) return 0;
        return DownloadFolderRun(cncFolder, pcFolder, *info, resultFile, *cnc_, false, 0, err_);
    });
}

int32_t CLibCore::DownloadFolderBEx(const CncConnRecord& rec, const char* cncFolder,
                                    const char* pcFolder, const FolderTransferInfo* info,
                                    const char* resultFile) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        if (!enterFolderTransfer(err_, "DownloadFolderBEx", 138, cncFolder, pcFolder,
                                 resultFile))
            return 0;
        if (!checkFolderArgs(false, cncFolder, pcFolder, info, resultFile, err_)) return 0;
        return StartAsyncJob(rec, folderJobArgs(cncFolder, pcFolder, info, resultFile),
                             kDownloadFolderSpec, DownloadFolderB_Func);
    });
}

}  // namespace qelcomm
