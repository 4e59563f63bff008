// The FTP client's folder transfers with their result lines, and the removal of a server
// folder with everything in it.
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/struty.h"
#include "ftp/ftppath.h"
#include "platform/syserr.h"
#include "trees/clsftpclient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace qel::trees {
namespace {

// Copies whole folder trees between the server and the PC, and deletes a server folder with its
// contents. GetFolder and PutFolder count as transfers, catch exceptions and hand over to bodies
// that call themselves for each subfolder. A body settles the folder itself first, then its files,
// then its subfolders, and writes result lines to the stream as it goes. lProcNo and lResultCode
// are shared by every level of the recursion, which is how a cancel deep down ends the whole run.
// Removal works from the deepest entries upwards and reads back the current directory before it
// lists or removes a folder.
constexpr int32_t kTextDownloadFailed = 525;
constexpr int32_t kTextStoppedHalfway = 526;
constexpr int32_t kTextFileExists = 664;
constexpr int32_t kTextCreateFolderFailed = 665;
constexpr int32_t kTextNameUnusable = 722;
constexpr int32_t kTextNameHoldsLineBreak = 723;
constexpr int32_t kTextNameUnsure = 770;

// The text of a listed name no command can carry, or 0 when it can go to the server.
int32_t unsendable(const ftp::FindData& e) {
    // An unsure name is reported as such even if it also holds a line break, since this test comes
    // first.
    if (e.nameUnsure) return kTextNameUnsure;
    return ftp::hasLineBreak(e.name) ? kTextNameHoldsLineBreak : 0;
}

// Puts a reply of several lines into a single result line: "550 No\r\naccess" becomes "550 No
// access".
std::string oneLine(const std::string& text) { return foundation::StrUty_ReplaceAll(text, "\r\n", " "); }

// The path without its final separator ("/" stays).
std::string withoutFinalSlash(const std::string& path) {
    // Takes off one separator only: "/srv/prog/" gives "/srv/prog". The size test keeps "/" from
    // becoming empty.
    if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

struct LocalEntry {
    std::string name;
    bool folder = false;
};

// The files and real folders of a PC folder in name order; links to folders, devices and
// pipes are left out. False with errno when the folder cannot be read.
bool listPcFolder(const std::string& folder, std::vector<LocalEntry>& entries) {
    entries.clear();
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    // readdir returns null both at the end and on an error, and only errno tells the two apart.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (isDotEntry(name)) continue;
        // The name is appended directly, so the folder must end in '/'; startFolder has checked
        // that for the uploads.
        const std::string full = folder + name;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            entries.push_back({std::move(name), true});
        } else if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            entries.push_back({std::move(name), false});
        }
        errno = 0;
    }
    // Saved first, because closedir may change errno.
    const int err = errno;
    ::closedir(d);
    if (err != 0) {
        errno = err;
        return false;
    }
    // readdir promises no order. The comparison is by character value, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(), [](const LocalEntry& a, const LocalEntry& b) { return a.name < b.name; });
    return true;
}

}  // namespace

bool clsFtpClient::writeResult(std::ostream& out, const std::string& path, int32_t proc, int32_t result,
                               const std::string& message) {
    return foundation::modNcProg_WriteDownUpResultFile(env_.ctx, out, path, proc, result, message);
}

// Turns an exception from the body into a critical box and a false return. An RtError shows its
// own number, other standard exceptions show 0.
bool clsFtpClient::guarded(const char* name, const std::function<bool()>& body) {
    try {
        return body();
    } catch (const foundation::RtError& e) {
        box(std::string("Failed to do ") + name + "." + e.description + "[" + std::to_string(e.number) + "]", "",
            foundation::kPromptCritical);
    } catch (const std::exception& e) {
        box(std::string("Failed to do ") + name + "." + e.what() + "[0]", "", foundation::kPromptCritical);
    }
    return false;
}

bool clsFtpClient::GetFolder(std::ostream& nFileNo, const std::string& szNcPath, const std::string& szPcPath,
                             int32_t lOption, int32_t& lProcNo, int32_t& lResultCode) {
    // Holds inTransfer_ up until the return, so shouldAbort lets the user cancel. The recursion
    // goes through getFolderBody, so this one scope and one guard cover the whole tree.
    TransferScope transfer(inTransfer_);
    return guarded("GetFolder",
                   [&] { return getFolderBody(nFileNo, szNcPath, szPcPath, lOption, lProcNo, lResultCode); });
}

bool clsFtpClient::PutFolder(std::ostream& nFileNo, const std::string& szNcPath, const std::string& szPcPath,
                             int32_t lOption, int32_t& lProcNo, int32_t& lResultCode, bool bFlag) {
    TransferScope transfer(inTransfer_);
    return guarded("PutFolder",
                   [&] { return putFolderBody(nFileNo, szNcPath, szPcPath, lOption, lProcNo, lResultCode, bFlag); });
}

// Changes lResultCode only when the session's last call was cancelled; otherwise the caller goes
// on to set its own failure code.
bool clsFtpClient::cancelledNow(int32_t& lResultCode) const {
    if (!wasCancelled()) return false;
    lResultCode = kResultCancelled;
    return true;
}

// Runs at the start of every folder, subfolders included, and clears the message and codes left by
// the one before. Both paths must end in '/', because the bodies append names to them directly.
// The server path is tested first, and only the first bad one is shown, in a box and not as a
// result line.
bool clsFtpClient::startFolder(const std::string& nc, const std::string& pc, int32_t& lProcNo,
                               int32_t& lResultCode) {
    lastErrorMsg_.clear();
    lProcNo = kProcNew;
    lResultCode = kResultDone;
    pump();
    const char* kinds[] = {"NC", "PC"};
    const std::string* paths[] = {&nc, &pc};
    for (int i = 0; i < 2; ++i) {
        // The empty test has to come first: back() on an empty string is undefined.
        if (!paths[i]->empty() && paths[i]->back() == '/') continue;
        box(std::string(kinds[i]) + " Folder is illegal. End character isn't '/'.\r\n" + *paths[i], "",
            foundation::kPromptOk);
        lResultCode = kResultBadFolder;
        return false;
    }
    return true;
}

// The return value speaks for the whole tree, lResultCode for the last step. If the first file
// fails and the second arrives, the result is false although the code is that of the second file.
// A failed entry ends the run only with kOptStopOnFailure; a cancel ends it in any case.
bool clsFtpClient::getFolderBody(std::ostream& out, const std::string& szNcPath, const std::string& szPcPath,
                                 int32_t lOption, int32_t& lProcNo, int32_t& lResultCode) {
    if (!startFolder(szNcPath, szPcPath, lProcNo, lResultCode)) return false;
    bool result = true;
    std::string message;

    // The server folder's name becomes a PC folder: it must be a plain name ("/" itself
    // is fetched into the PC folder as it stands).
    const std::string ncFolder = withoutFinalSlash(szNcPath);
    const std::string leaf = ncFolder == "/" ? std::string() : foundation::modNcProg_GetLeafName(ncFolder, "/");
    if (ncFolder != "/" && !foundation::isPlainName(leaf)) {
        lResultCode = kResultCannotTake;
        writeResult(out, szNcPath, lProcNo, lResultCode, text(kTextNameUnusable));
        return false;
    }
    // "/srv/prog/" fetched into "/home/x/" gives "/home/x/prog"; for "/" the leaf is empty and
    // "/home/x" itself is used.
    const std::string local = leaf.empty() ? withoutFinalSlash(szPcPath) : szPcPath + leaf;
    struct stat st {};
    // lstat does not follow links, so a link to a folder is not taken for a folder here.
    if (::lstat(local.c_str(), &st) != 0) {
        const int err = errno;
        // mkdir makes one level only, so the folder above must already exist.
        if (err == ENOENT && ::mkdir(local.c_str(), 0777) == 0) {
            lProcNo = kProcNew;
        } else {
            // When the folder was missing, the reason is mkdir's errno; otherwise mkdir was not
            // tried and the reason is the one lstat gave.
            const int e = err == ENOENT ? errno : err;
            lResultCode = kResultPcStep;
            message = text(kTextCreateFolderFailed) + " (" + systemErrorText(e) + "[" +
                      std::to_string(e) + ", MkDir])";
        }
    } else if (S_ISDIR(st.st_mode)) {
        // An existing folder is no failure: the server's files go into it.
        lProcNo = kProcExists;
    } else {
        // A file, or a link that would lead out of the destination.
        lResultCode = kResultCannotTake;
        message = text(kTextFileExists);
    }
    writeResult(out, szNcPath, lProcNo, lResultCode, message);
    if (lResultCode != kResultDone) return false;

    // The reply that says why is the one to the change of folder, not to the read-back.
    const bool changed = changeDir(ncFolder);
    const std::string changeReply = commResponse_;
    const std::string current = CurrentDir();
    // Asked before the comparison, since a cancelled read-back would otherwise be written down as
    // a folder that cannot be listed.
    if (cancelledNow(lResultCode)) return false;
    // The name read back decides, not the reply to the change. If the change itself failed, its
    // reply is quoted; if it succeeded, the later reply in commResponse_ is.
    if (current != ncFolder) {
        lResultCode = kResultServerStep;
        message = text(kTextListFailed) + " (" + oneLine(changed ? commResponse_ : changeReply) + ")";
        writeResult(out, szNcPath, lProcNo, lResultCode, message);
        return false;
    }

    std::vector<ftp::FindData> entries;
    if (!listAll(">GetFolder:", entries)) {
        if (cancelledNow(lResultCode)) return false;
        // A folder without entries also ends up here, and counts as done: its PC folder has been
        // made.
        if (listedNothing()) return result;
        lResultCode = kResultServerStep;
        message = text(kTextListFailed) + " (" + oneLine(commResponse_) + ")";
        writeResult(out, szNcPath, lProcNo, lResultCode, message);
        return false;
    }

    const std::string pcFolder = local + "/";
    // The listing is walked twice, here for the files and below for the subfolders, so no second
    // listing is needed after the transfers.
    for (const ftp::FindData& e : entries) {
        if (isDotEntry(e.name) || (e.attributes & ftp::kAttrDirectory)) continue;
        // Set afresh for each file, or the folder's own codes would show up in the file's result
        // line.
        lProcNo = kProcNew;
        lResultCode = kResultDone;
        bool exists = false;
        pump();
        if (cancel_) {
            lResultCode = kResultCancelled;
            return false;
        }
        const std::string serverPath = szNcPath + e.name;
        bool failed = false;
        if (const int32_t why = unsendable(e)) {
            // No command can carry it: the name the server would get is another one.
            lResultCode = kResultCannotTake;
            failed = true;
            writeResult(out, serverPath, lProcNo, lResultCode, text(why));
        } else if (!foundation::isPlainName(e.name)) {
            // Nothing is written for a name the PC cannot take as it stands.
            lResultCode = kResultCannotTake;
            failed = true;
            writeResult(out, serverPath, lProcNo, lResultCode, text(kTextNameUnusable));
        } else {
            // ReportProgress measures against this size, so it must be set before the transfer
            // starts.
            env_.values.gFtpFileBytes = e.size;
            const bool got = GetFile(serverPath, pcFolder + e.name, 128, exists, true, lOption, lProcNo, lResultCode);
            // A file not fetched because it exists on the PC is no failure: it gets its result
            // line, but does not make the folder fail or stop the run.
            failed = !got && lProcNo != kProcExists;
            writeResult(out, serverPath, lProcNo, lResultCode, oneLine(lastErrorMsg_));
            if (lResultCode == kResultCancelled) return false;
        }
        if (failed) {
            result = false;
            if (lOption & kOptStopOnFailure) return false;
        }
    }

    if (lOption & kOptNoSubfolders) return result;
    for (const ftp::FindData& e : entries) {
        if (isDotEntry(e.name) || !(e.attributes & ftp::kAttrDirectory)) continue;
        pump();
        if (cancel_) {
            lResultCode = kResultCancelled;
            return false;
        }
        bool ok = false;
        if (const int32_t why = unsendable(e)) {
            // Neither made on the PC nor entered: no command can carry the name.
            lProcNo = kProcNew;
            lResultCode = kResultCannotTake;
            writeResult(out, szNcPath + e.name + "/", lProcNo, lResultCode, text(why));
        } else if (!foundation::isPlainName(e.name)) {
            // Never descended into: the name could lead out of the folder.
            lProcNo = kProcNew;
            lResultCode = kResultCannotTake;
            writeResult(out, szNcPath + e.name + "/", lProcNo, lResultCode, text(kTextNameUnusable));
        } else {
            // Gets the parent on the PC, since the call appends the leaf itself: "/srv/prog/sub/"
            // with "/home/x/prog/" ends in "/home/x/prog/sub".
            ok = getFolderBody(out, szNcPath + e.name + "/", pcFolder, lOption, lProcNo, lResultCode);
        }
        if (!ok) result = false;
        // The cancel is read from the shared code, because a false return alone could also be an
        // ordinary failure, after which the next subfolder is still tried.
        if (lResultCode == kResultCancelled || (!ok && (lOption & kOptStopOnFailure))) return false;
    }
    return result;
}

// The counterpart of getFolderBody with the same rules for results, stopping and cancelling. The
// folder on the server is looked up and made if need be before any file is sent.
bool clsFtpClient::putFolderBody(std::ostream& out, const std::string& szNcPath, const std::string& szPcPath,
                                 int32_t lOption, int32_t& lProcNo, int32_t& lResultCode, bool bFlag) {
    if (!startFolder(szNcPath, szPcPath, lProcNo, lResultCode)) return false;
    bool result = true;
    std::string message;

    // "/home/x/prog/" sent to "/srv/" gives "/srv/prog", without a final separator; the result
    // lines add one to mark a folder.
    const std::string server = szNcPath + foundation::modNcProg_GetLeafName(withoutFinalSlash(szPcPath), "/");
    int64_t size = 0;
    int32_t attributes = 0;
    foundation::ScrDate created, written, accessed;
    if (GetFileInfo2(server, size, attributes, created, written, accessed, bFlag)) {
        if (attributes & ftp::kAttrDirectory) {
            lProcNo = kProcExists;
        } else {
            lResultCode = kResultCannotTake;
            message = text(kTextFileExists);
        }
    } else if (cancelledNow(lResultCode)) {
        return false;
    } else if (!CreateDirectory(server)) {
        lResultCode = kResultServerStep;
        message = text(kTextCreateFolderFailed) + " (" + oneLine(commResponse_) + ")";
    }
    writeResult(out, server + "/", lProcNo, lResultCode, message);
    if (lResultCode != kResultDone) return false;

    std::vector<LocalEntry> entries;
    // Used once for the files and again for the subfolders. A PC folder that cannot be read gets a
    // result line and ends this folder, whatever the options say.
    auto listLocal = [&]() {
        const bool ok = listPcFolder(szPcPath, entries);
        writeLog(">PutFolder:>Find First File: " + szPcPath + "*");
        if (ok) return true;
        lResultCode = kResultPcStep;
        writeResult(out, server + "/", lProcNo, lResultCode, text(kTextListFailed) + "(" + szPcPath + "*" + ")");
        return false;
    };
    if (!listLocal()) return false;

    for (const LocalEntry& e : entries) {
        if (e.folder) continue;
        // The folder may have left kProcExists behind, which must not carry over to its files.
        lProcNo = kProcNew;
        lResultCode = kResultDone;
        if (cancel_) {
            lResultCode = kResultCancelled;
            return false;
        }
        const std::string target = server + "/" + e.name;
        const bool ok = PutFile(szPcPath + e.name, target);
        // Taken right after PutFile, before anything else can replace commResponse_.
        const std::string response = oneLine(commResponse_);
        message = response;
        // A transfer answered "426" did not arrive whole.
        if (!ok && putCancelled_) {
            // A cancelled upload still gets its result line before the run ends; a cancel noticed
            // between two files writes none.
            lResultCode = kResultCancelled;
            message = text(kTextDownloadFailed) + " (" + response + ")";
        } else if (!ok) {
            lResultCode = kResultServerStep;
            // Looks for the digits anywhere in the whole reply and changes only the wording: the
            // result code is kResultServerStep either way.
            const bool halfway = commResponse_.find("426") != std::string::npos;
            message = text(halfway ? kTextStoppedHalfway : kTextDownloadFailed) + " (" + lastErrorMsg_ + ": " +
                      response + ")";
            if (!holdsNote_.empty()) message += " " + holdsNote_;
        }
        writeResult(out, target, kProcNew, lResultCode, message);
        if (lResultCode == kResultCancelled) return false;
        if (!ok) {
            result = false;
            if (lOption & kOptStopOnFailure) return false;
        }
    }

    if (lOption & kOptNoSubfolders) return result;
    // Reads the PC folder again, so subfolders are taken as they stand after the files have been
    // sent.
    if (!listLocal()) return false;
    for (const LocalEntry& e : entries) {
        if (!e.folder) continue;
        if (cancel_) {
            lResultCode = kResultCancelled;
            return false;
        }
        // Passes this folder as the parent, and the call appends the leaf: "sub" below "/srv/prog"
        // becomes "/srv/prog/sub".
        const bool ok = putFolderBody(out, server + "/", szPcPath + e.name + "/", lOption, lProcNo, lResultCode, bFlag);
        if (!ok) result = false;
        if (lResultCode == kResultCancelled || (!ok && (lOption & kOptStopOnFailure))) return false;
    }
    return result;
}

bool clsFtpClient::RemoveDirectoryAll(const std::string& strPath) {
    std::string folder = ToFtpPath(strPath);
    // removeAll compares the path with what CurrentDir returns, so a final separator would make
    // the two differ. "/" stays as it is.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return removeAll(folder);
}

// Empties the folder, steps out to its parent and removes it. The first failure ends everything
// and what was deleted until then stays deleted. Only the level where it failed shows a box; the
// levels above just pass the false on.
bool clsFtpClient::removeAll(const std::string& folder) {
    auto wrongPath = [&](const std::string& path) {
        const std::string message = ">RemoveDirectoryAll: Path is Wrong.\r\n" + path;
        serverBox(message, "Confirmation", foundation::kPromptWarning);
        writeLog(message);
        return false;
    };
    auto failedDelete = [&](const std::string& path) {
        serverBox("Failed to Delete File.\r\n" + path, "Conrirmation", foundation::kPromptWarning);
        return false;
    };

    // The reply to the change is not used, because the read-back decides. Without that check the
    // listing could be another folder's, and its names would be deleted.
    changeDir(folder);
    if (CurrentDir() != folder) return wrongPath(folder);

    std::vector<ftp::FindData> entries;
    listAll(">RemoveDirectoryAll:", entries);  // a listing that fails counts as empty
    // Keeps the root from giving "//name": "/" yields "/name", "/a" yields "/a/name".
    const std::string prefix = folder == "/" ? folder : folder + "/";
    for (const ftp::FindData& e : entries) {
        if (isDotEntry(e.name)) continue;
        const std::string path = prefix + e.name;
        // A name that is no plain name would reach another entry than the listed one.
        if (!foundation::isPlainName(e.name)) return failedDelete(path);
        if (e.attributes & ftp::kAttrDirectory) {
            // A subfolder's removal ends with the session in its parent, which is this folder
            // again. The deletes use full paths and do not rely on that.
            if (!removeAll(path)) return false;
        } else if (!DeleteFile(path)) {
            return failedDelete(path);
        }
    }

    const std::string parent = foundation::modNcProg_GetParentPath(folder, "/");
    // Servers may refuse to remove the directory the session is in, so it moves to the parent
    // first and makes sure that it got there.
    changeDir(parent);
    if (CurrentDir() != parent) return wrongPath(parent);
    if (RemoveDirectory(folder)) return true;
    return failedDelete(folder);
}

}  // namespace qel::trees
