// The FTP client's current folder, listings and file information.
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "platform/textutil.h"
#include "trees/clsftpclient.h"

#include <cstdio>

namespace qel::trees {
namespace {

// Asks the session about folders and files and hands the answers on as events, filled lists or
// single values. Nearly every query ends in findEntries, which runs the session's find, stores the
// response and logs it; listAll, findFirst, enumerate and the SearchFile pair differ in what they
// ask for and which rows they keep. The session's last error and commResponse_ describe only the
// latest call, so they have to be read before the next one. SetCurrentFiles, SetCurrentDirectories
// and GetFileInfo2 change the session's folder and leave it changed.
constexpr int32_t kAttrDirectory = 16;

}  // namespace

// Copies the six parts as they stand, with no shift of time zone and no range check.
foundation::ScrDate clsFtpClient::FileTimeToDate(const ftp::FtpTime& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

std::string clsFtpClient::FileTimeToText(const ftp::FtpTime& t) {
    // The usual result is 19 characters: 2024, 3, 7, 9, 5, 0 gives "2024/03/07 09:05:00". Anything
    // beyond 47 characters is cut by snprintf, which still ends the text.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

std::string clsFtpClient::ToFtpPath(const std::string& path) {
    std::string out = path;
    // Only the separators change: "\pub\a.txt" becomes "/pub/a.txt". A relative path stays
    // relative and doubled slashes stay doubled.
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// An empty result stands both for having no session and for a failed request. Callers compare the
// result with the folder they asked for, so either case reads as not being there.
std::string clsFtpClient::CurrentDir() {
    const foundation::BusyScope busy(env_.ctx.busy, foundation::ServerWait::Listing);
    std::string folder;
    const bool ok = session_ && session_->currentDirectory(folder);
    storeResponse();
    logOperation(">Get CurrentDir: ");
    return ok ? ToFtpPath(folder) : std::string();
}

// The outcome is dropped here. Callers that need it read the folder back with CurrentDir() or call
// changeDir instead.
void clsFtpClient::CurrentDir(const std::string& strNewDir) { changeDir(strNewDir); }

bool clsFtpClient::changeDir(const std::string& folder) {
    // This early return stores no response and logs nothing, so commResponse_ still holds the text
    // of the previous call.
    if (!session_ || !session_->isConnected() || folder.empty()) return false;
    const foundation::BusyScope busy(env_.ctx.busy, foundation::ServerWait::Listing);
    const bool ok = session_->setCurrentDirectory(folder);
    storeResponse();
    logOperation(">Set CurrentDir: " + folder);
    return ok;
}

bool clsFtpClient::findEntries(const std::string& label, const std::string& path,
                               std::vector<ftp::FindData>& entries) {
    // Emptied first so that rows of an earlier search cannot pass for this one's when there is no
    // session to ask.
    entries.clear();
    const foundation::BusyScope busy(env_.ctx.busy, foundation::ServerWait::Listing);
    const bool ok = session_ && session_->find(path, entries);
    // The response is taken right after the find, failed or not, because callers such as enumerate
    // return commResponse_ as their result.
    storeResponse();
    logOperation(label + ">Find First File: " + path);
    logSkippedLines();
    return ok;
}

bool clsFtpClient::listAll(const std::string& label, std::vector<ftp::FindData>& entries) {
    return findEntries(label, "*", entries);
}

// Tells a folder without entries from one that could not be listed, as find reports both as
// failures. It reads the session's last error, so it must be asked before any further session
// call. Having no session counts as not connected and gives false.
bool clsFtpClient::listedNothing() const {
    const uint32_t error = session_ ? session_->lastError() : ftp::kFtpNotConnected;
    return error == ftp::kFtpFileNotFound || error == ftp::kFtpNoMoreFiles;
}

bool clsFtpClient::findFirst(const std::string& label, const std::string& path, ftp::FindData& entry) {
    std::vector<ftp::FindData> entries;
    if (!findEntries(label, path, entries)) return false;
    // This relies on find succeeding only when it has at least one row; front() on an empty vector
    // would be undefined. On failure the caller's entry is left untouched.
    entry = entries.front();
    return true;
}

std::string clsFtpClient::enumerate(const std::string& label,
                                    const std::function<FtpFileEntry(ftp::FindData&)>& report,
                                    std::vector<FtpFileEntry>* list, bool* read) {
    std::vector<ftp::FindData> entries;
    const bool ok = listAll(label, entries);
    // For a folder with no files ok is false but read becomes true; for a refused listing both are
    // false.
    if (read) *read = ok || listedNothing();
    // Copied before the events go out: a handler that uses this client again would replace
    // commResponse_.
    const std::string result = commResponse_;
    int32_t count = ok ? static_cast<int32_t>(entries.size()) : 0;
    raise([&](clsFtpClientEvents& o) { o.BeginEnumFiles(count); });
    if (ok) {
        // Indexes 0 to the entry count; the last one stays empty.
        if (list) list->assign(entries.size() + 1, FtpFileEntry{});
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The entry is built after the handler has run and is stored only then, so while row i
            // is being reported the list does not hold it yet.
            FtpFileEntry kept = report(entries[i]);
            if (list) (*list)[i] = std::move(kept);
        }
    }
    bool listed = ok;
    // Raised after a failed listing too, with listed false and a count of 0 at the start, so each
    // begin has its end.
    raise([&](clsFtpClientEvents& o) { o.EndEnumFile(listed); });
    return result;
}

std::string clsFtpClient::EnumFile() {
    return enumerate(
        ">EnumFile:",
        [&](ftp::FindData& e) {
            // The event gets local copies of the size, attributes and dates. The entry returned
            // below is discarded by enumerate, because no list is passed.
            int64_t size = e.size;
            auto attr = static_cast<int32_t>(e.attributes);
            foundation::ScrDate created = FileTimeToDate(e.creationTime);
            foundation::ScrDate written = FileTimeToDate(e.lastWriteTime);
            foundation::ScrDate accessed = FileTimeToDate(e.lastAccessTime);
            raise([&](clsFtpClientEvents& o) { o.EnumFile(e.name, size, attr, created, written, accessed); });
            return FtpFileEntry{size, e.name};
        },
        nullptr);
}

std::string clsFtpClient::EnumFile2() { return enumFile2(nullptr); }

// Works as EnumFile does, but passes the dates as text and fills the shared file list. A caller
// that has to tell an empty folder from a failed listing passes read; EnumFile2 passes null and
// goes without.
std::string clsFtpClient::enumFile2(bool* read) {
    // What a handler makes of the name and size is what the list keeps.
    return enumerate(
        ">EnumFile2:",
        [&](ftp::FindData& e) {
            int64_t size = e.size;
            auto attr = static_cast<int32_t>(e.attributes);
            std::string created = FileTimeToText(e.creationTime);
            std::string written = FileTimeToText(e.lastWriteTime);
            std::string accessed = FileTimeToText(e.lastAccessTime);
            raise([&](clsFtpClientEvents& o) { o.EnumFile2(e.name, size, attr, created, written, accessed); });
            return FtpFileEntry{size, e.name};
        },
        &env_.values.gFtpFileList, read);
}

// The result is false in every case, so a caller can report and return in one statement. The log
// line is written even when serverBox shows nothing because the server is lost.
bool clsFtpClient::pathIsWrong(const std::string& label, const std::string& path) {
    const std::string message = label + "\r\n" + path;
    serverBox(message, "Confirmation", foundation::kPromptWarning);
    writeLog(message);
    return false;
}

bool clsFtpClient::SetCurrentFiles(const std::string& strPath) {
    CurrentDir(strPath);
    // The setter gives no result, so the folder is read back and compared character by character.
    // Since CurrentDir() turns backslashes into slashes, a strPath of "\pub" does not match even
    // when the server is in "/pub".
    if (CurrentDir() != strPath) return pathIsWrong(">SetCurrentFiles: Path is Wrong.", strPath);
    bool read = false;
    enumFile2(&read);
    if (!read) {
        // A folder the server would not list is no empty folder.
        const std::string message = text(kTextListFailed) + "\r\n" + strPath + "\r\n" + commResponse_;
        serverBox(message, "Confirmation", foundation::kPromptWarning);
        writeLog(">SetCurrentFiles: " + message);
    }
    return read;
}

// Returns -1 when the folder was not entered, else the number of subfolders. A listing that fails
// after the folder was entered gives 0, the same as a folder without subfolders.
int32_t clsFtpClient::SetCurrentDirectories(const std::string& strPath, std::vector<std::string>& szGetDir) {
    CurrentDir(strPath);
    if (CurrentDir() != strPath) {
        pathIsWrong(">SetCurrentDirectories: Path is Wrong.", strPath);
        return -1;
    }
    const int32_t count = SearchFile(szGetDir, "", kAttrDirectory);
    // The event gets a copy, so no handler can alter the caller's strPath.
    std::string path = strPath;
    raise([&](clsFtpClientEvents& o) { o.SetCurrentDirectories(path, szGetDir); });
    return count;
}

// Callers must go by the returned count. The vector is resized only when a row matches: one that
// held five names ends with two after two matches, but still holds its five after none.
int32_t clsFtpClient::SearchFile(std::vector<std::string>& pstrGetFile, const std::string& strPathName,
                                 int32_t enumAttr) {
    std::vector<ftp::FindData> entries;
    if (!findEntries("SearchFile:", ToFtpPath(strPathName), entries)) return 0;
    int32_t n = 0;
    for (const ftp::FindData& e : entries) {
        // One shared bit is enough: a mask of 17 keeps entries with bit 16, bit 1 or both. A mask
        // of 0 keeps nothing, and an entry with no attributes is never kept.
        if ((e.attributes & static_cast<uint32_t>(enumAttr)) == 0) continue;
        pstrGetFile.resize(static_cast<std::size_t>(n) + 1);
        pstrGetFile[static_cast<std::size_t>(n)] = e.name;
        ++n;
    }
    return n;
}

int32_t clsFtpClient::SearchFile2(std::vector<SearchFileRow>& GetFileData, const std::string& strPathName,
                                  int32_t enumAttr) {
    std::vector<ftp::FindData> entries;
    if (!findEntries("SearchFile2:", ToFtpPath(strPathName), entries)) return 0;
    int32_t n = 0;
    for (const ftp::FindData& e : entries) {
        if ((e.attributes & static_cast<uint32_t>(enumAttr)) == 0) continue;
        // Sized as in SearchFile: the first match cuts the vector to one row, and each later match
        // adds one.
        GetFileData.resize(static_cast<std::size_t>(n) + 1);
        GetFileData[static_cast<std::size_t>(n)] = {e.name,
                                                    e.size,
                                                    FileTimeToDate(e.creationTime),
                                                    FileTimeToDate(e.lastWriteTime),
                                                    FileTimeToDate(e.lastAccessTime),
                                                    static_cast<int32_t>(e.attributes)};
        ++n;
    }
    return n;
}

bool clsFtpClient::GetFileInfo(const std::string& strFileName, int64_t& lngSize, int32_t& enmAttr,
                               foundation::ScrDate& datCreate, foundation::ScrDate& datWrite,
                               foundation::ScrDate& datAccess) {
    ftp::FindData e;
    // The output arguments are written only after a successful look-up, so on false they keep the
    // caller's values.
    if (!findFirst("GetFileInfo:", ToFtpPath(strFileName), e)) return false;
    lngSize = e.size;
    enmAttr = static_cast<int32_t>(e.attributes);
    datCreate = FileTimeToDate(e.creationTime);
    datWrite = FileTimeToDate(e.lastWriteTime);
    datAccess = FileTimeToDate(e.lastAccessTime);
    return true;
}

bool clsFtpClient::GetFileInfo2(const std::string& szFullPath, int64_t& lngSize, int32_t& enmAttr,
                                foundation::ScrDate& datCreate, foundation::ScrDate& datWrite,
                                foundation::ScrDate& datAccess, bool bFlag) {
    const std::string path = ToFtpPath(szFullPath);
    // A bare name such as "a.txt" has no slash, so a failed change of folder is tolerated below
    // and the session's current folder is searched. With a slash in the path the same failure ends
    // the call.
    const std::string folder = foundation::modNcProg_GetParentPath(path, "/");
    const std::string name = foundation::modNcProg_GetLeafName(path, "/");
    // A folder that cannot be entered holds nothing: the folder left behind is not listed
    // in its place.
    if (!changeDir(folder) && path.find('/') != std::string::npos) return false;
    std::vector<ftp::FindData> entries;
    if (!listAll(">GetFileInfo2:", entries)) return false;
    for (const ftp::FindData& e : entries) {
        if (!text::equalsIgnoreCase(e.name, name)) continue;
        // Skips the row instead of giving up, so with bFlag set "README" is passed over and a
        // later "Readme" can still match. Without bFlag the first name that matches in any case
        // wins, in listing order.
        if (bFlag && e.name != name) continue;
        lngSize = e.size;
        enmAttr = static_cast<int32_t>(e.attributes);
        datCreate = FileTimeToDate(e.creationTime);
        datWrite = FileTimeToDate(e.lastWriteTime);
        datAccess = FileTimeToDate(e.lastAccessTime);
        return true;
    }
    return false;
}

bool clsFtpClient::getFileInfo2(const std::string& path, FileInfo& info, bool exactCase) {
    return GetFileInfo2(path, info.size, info.attributes, info.creationTime, info.lastWriteTime,
                        info.lastAccessTime, exactCase);
}

bool clsFtpClient::prcGetFileInfo(const std::string& path, ftp::FindData& entry) {
    // Reset first, so a failed look-up leaves a blank entry and not the caller's earlier one.
    entry = ftp::FindData{};
    return findFirst("PrcGetFileInfo:", ToFtpPath(path), entry);
}

// A result of 0 means an empty file or a failed look-up. This and the four accessors below each
// run their own search on the session, so code that needs several values is quicker with one
// GetFileInfo.
int64_t clsFtpClient::FileSize(const std::string& strPathName) {
    ftp::FindData e;
    return prcGetFileInfo(strPathName, e) ? e.size : 0;
}

int32_t clsFtpClient::FileAttributes(const std::string& strPathName) {
    ftp::FindData e;
    return prcGetFileInfo(strPathName, e) ? static_cast<int32_t>(e.attributes) : 0;
}

// A failed look-up gives a default ScrDate, as it does in the two date accessors below.
foundation::ScrDate clsFtpClient::FileCreationTime(const std::string& strPathName) {
    ftp::FindData e;
    return prcGetFileInfo(strPathName, e) ? FileTimeToDate(e.creationTime) : foundation::ScrDate{};
}

foundation::ScrDate clsFtpClient::FileLastAccessTime(const std::string& strPathName) {
    ftp::FindData e;
    return prcGetFileInfo(strPathName, e) ? FileTimeToDate(e.lastAccessTime) : foundation::ScrDate{};
}

foundation::ScrDate clsFtpClient::FileLastWriteTime(const std::string& strPathName) {
    ftp::FindData e;
    return prcGetFileInfo(strPathName, e) ? FileTimeToDate(e.lastWriteTime) : foundation::ScrDate{};
}

}  // namespace qel::trees
