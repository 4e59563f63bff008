/*
 * Carries out a tar-style command string as one create, extract or list run over libarchive. Tar()
 * parses the text into a Command, puts the thread in a UTF-8 locale for the rest of the call and
 * runs the one operation asked for, which collects entry names that become output text only on
 * success. The operations report failure through fail(), which stores the detail for the thread
 * and returns the code to pass upward. Extraction reads the archive twice, each time with a new
 * reader: the first pass only checks, the second writes. The size cap is shared by all threads,
 * the failure detail is not.
 */
#include "tar32v/tar32v.h"

#include "platform/syserr.h"
#include "platform/tempfiles.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel::tar32v {

namespace {

// Hundredths: 100 reads as 1.00 in the "d.dd" form.
constexpr int16_t kVersion = 100;
// 8 << 20 is 8,388,608 bytes. An entry of exactly that size still passes, one byte more is
// refused.
uint64_t gSizeCap = 8ull << 20;
thread_local std::string gDetail;

// Lets a caller record the detail and return the code in one statement. The text is copied, so it
// outlives the archive object whose message it quotes.
int32_t fail(int32_t code, const std::string& detail) {
    gDetail = detail;
    return code;
}

std::string reason(int err) { return systemErrorText(err); }

// Names are bytes: the library converts them through the character set of the thread's
// locale, so a UTF-8 locale keeps UTF-8 names as they are whatever the process's locale,
// and a name in no character set is stored raw (the library warns and marks it binary).
class Utf8Names {
public:
    // uselocale changes the calling thread only. If the locale cannot be made, utf8_ stays null,
    // the thread keeps its own locale and the destructor has nothing to undo.
    Utf8Names() {
        utf8_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8_) previous_ = ::uselocale(utf8_);
    }
    // The old locale goes back first, because a locale still in use by the thread must not be
    // freed.
    ~Utf8Names() {
        if (!utf8_) return;
        ::uselocale(previous_);
        ::freelocale(utf8_);
    }
    // A copy would restore and free the same locale a second time.
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t utf8_ = nullptr;
    locale_t previous_ = nullptr;
};

struct Command {
    // Zero means that no operation letter has been seen yet; parse() uses this to refuse a second
    // one and to notice a missing one.
    char op = 0;  // 'c', 'x' or 't'
    bool gzip = false;
    std::vector<std::string> names;
};

// An option word, then names: bare, or in double quotes that open and close the name.
bool parse(const std::string& text, Command& cmd) {
    // Example: -cBf "a b.tar" Data splits into three tokens, giving op 'c', gzip true and the
    // names "a b.tar" and "Data".
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string token;
        if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            if (end == std::string::npos) return false;
            token = text.substr(i + 1, end - i - 1);
            i = end + 1;
            // A closing quote must be followed by a blank or the end of the text, so "a"b is
            // refused instead of becoming two names.
            if (i < text.size() && text[i] != ' ' && text[i] != '\t') return false;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
                if (text[i] == '"') return false;
                token += text[i++];
            }
        }
        tokens.push_back(token);
    }
    // The word must end in 'f' because the archive name comes right after it. A bare "-f" passes
    // here and is refused below for want of an operation.
    if (tokens.size() < 2 || tokens[0].size() < 2 || tokens[0][0] != '-' || tokens[0].back() != 'f') return false;
    // 'v' and 'n' are accepted and change nothing.
    for (char c : tokens[0].substr(1)) {
        if (c == 'c' || c == 'x' || c == 't') {
            if (cmd.op) return false;
            cmd.op = c;
        } else if (c == 'B') {
            cmd.gzip = true;
        } else if (c != 'v' && c != 'n' && c != 'f') {
            return false;
        }
    }
    if (!cmd.op) return false;
    cmd.names.assign(tokens.begin() + 1, tokens.end());
    // An empty name can only come from a pair of quotes with nothing between them.
    for (const auto& n : cmd.names)
        if (n.empty()) return false;
    // Extract is the one operation with no upper limit; the token check above has already made
    // sure of names[0].
    if (cmd.op == 'c' && cmd.names.size() != 2) return false;
    if (cmd.op == 't' && cmd.names.size() != 1) return false;
    return true;
}

// An empty workDir leaves the name as given, which is how TarGetFileCount passes its path through
// list() unchanged.
std::string resolve(const std::string& workDir, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (workDir.empty()) return name;
    return workDir.back() == '/' ? workDir + name : workDir + "/" + name;
}

// The names "a" and "b" give six bytes, "2\na\nb\n". The closing zero is written only when there
// is room: with outSize 7 it is there, with 6 it is not, so a reader of out must go by outSize.
void writeOutput(const std::vector<std::string>& names, char* out, int32_t outSize) {
    if (!out || outSize <= 0) return;
    std::string text = std::to_string(names.size()) + "\n";
    for (const auto& n : names) text += n + "\n";
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(outSize));
    std::memcpy(out, text.data(), n);
    if (n < static_cast<std::size_t>(outSize)) out[n] = '\0';
}

// ---- create ---------------------------------------------------------------------------

struct ArchiveWriter {
    archive* a = archive_write_new();
    ~ArchiveWriter() { archive_write_free(a); }
};

// libarchive returns null when it has no message, and a std::string must not be built from null.
std::string libraryReason(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// A header that could only be written with its name marked binary is written all the same.
bool headerWritten(archive* a, archive_entry* e) {
    const int rc = archive_write_header(a, e);
    return rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
}

// Walks depth first, each folder's entry before its children. path is the place on disk and name
// the place in the archive; both grow by the same child at each level. The first failure ends the
// whole walk.
int32_t addTree(archive* a, const std::string& path, const std::string& name, std::vector<std::string>& names) {
    struct stat st {};
    // lstat looks at a link itself, so the type check below sees a link and not what it points to.
    if (::lstat(path.c_str(), &st) != 0) return fail(kTarErrSource, name + ": " + reason(errno));
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return kTarOk;  // links and special files stay out
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), S_ISDIR(st.st_mode) ? (name + "/").c_str() : name.c_str());
    archive_entry_set_uid(e.get(), 0);
    archive_entry_set_gid(e.get(), 0);
    archive_entry_set_mtime(e.get(), st.st_mtime, 0);
    if (S_ISDIR(st.st_mode)) {
        archive_entry_set_filetype(e.get(), AE_IFDIR);
        archive_entry_set_perm(e.get(), 0700);
        archive_entry_set_size(e.get(), 0);
        if (!headerWritten(a, e.get())) return fail(kTarErrWrite, name + "/: " + libraryReason(a));
        names.push_back(name + "/");
        DIR* d = ::opendir(path.c_str());
        if (!d) return fail(kTarErrSource, name + "/: " + reason(errno));
        // The child names are gathered and the folder closed before going deeper, so nested
        // folders do not each hold a descriptor open.
        std::vector<std::string> children;
        while (dirent* de = ::readdir(d)) {
            const std::string child = de->d_name;
            if (child != "." && child != "..") children.push_back(child);
        }
        ::closedir(d);
        // readdir promises no order; sorting by bytes gives the same tree the same entry order
        // each time.
        std::sort(children.begin(), children.end());
        for (const auto& c : children)
            if (int32_t rc = addTree(a, path + "/" + c, name + "/" + c, names); rc != kTarOk) return rc;
        return kTarOk;
    }
    // O_NOFOLLOW makes the open fail if the file was replaced by a link after the lstat above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(kTarErrSource, name + ": " + reason(errno));
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0600);
    // The size goes into the header ahead of the data, so it is fixed before the first byte is
    // read.
    archive_entry_set_size(e.get(), st.st_size);
    int32_t rc = headerWritten(a, e.get()) ? kTarOk : fail(kTarErrWrite, name + ": " + libraryReason(a));
    char buf[65536];
    // rc is tested before the read, so a failed header or write stops the loop without reading on.
    // An interrupted read is simply tried again.
    for (ssize_t n; rc == kTarOk && (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            rc = fail(kTarErrSource, name + ": " + reason(errno));
            break;
        }
        // A short count is a failure too: a file that has grown since the lstat offers more bytes
        // than its header announced, and libarchive takes only the announced ones.
        if (archive_write_data(a, buf, static_cast<std::size_t>(n)) != n)
            rc = fail(kTarErrWrite, name + ": " + libraryReason(a));
    }
    ::close(fd);
    if (rc == kTarOk) names.push_back(name);
    return rc;
}

int32_t create(const std::string& workDir, const Command& cmd, std::vector<std::string>& names) {
    const std::string arcPath = resolve(workDir, cmd.names[0]);
    std::string target = cmd.names[1];
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    // O_EXCL refuses an existing file, and that return comes before the unlink at the end, so the
    // unlink removes only an archive this call made itself.
    const int fd = ::open(arcPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(kTarErrWrite, cmd.names[0] + ": " + reason(errno));
    int32_t rc = kTarOk;
    {
        // The block ends the writer's life before fsync and close, since libarchive may still hold
        // data for fd until then.
        ArchiveWriter w;
        archive_write_set_format_pax_restricted(w.a);
        if (cmd.gzip) archive_write_add_filter_gzip(w.a);
        if (archive_write_open_fd(w.a, fd) != ARCHIVE_OK) rc = fail(kTarErrWrite, libraryReason(w.a));
        // Entry names keep the folder name as given, relative.
        std::string entryRoot = target;
        while (!entryRoot.empty() && entryRoot[0] == '/') entryRoot.erase(0, 1);
        // A target of "/w/Data" is read from that path but stored under "w/Data".
        if (rc == kTarOk) rc = addTree(w.a, resolve(workDir, target), entryRoot, names);
        // Closing writes the end of the archive and flushes the compressor, so it can fail after
        // every entry went in. An earlier error is kept in preference to this one.
        if (archive_write_close(w.a) != ARCHIVE_OK && rc == kTarOk)
            rc = fail(kTarErrWrite, libraryReason(w.a));
    }
    if (::fsync(fd) != 0 && rc == kTarOk) rc = fail(kTarErrWrite, cmd.names[0] + ": " + reason(errno));
    ::close(fd);
    if (rc != kTarOk) ::unlink(arcPath.c_str());
    return rc;
}

// ---- read -------------------------------------------------------------------------------

struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
    bool open(const std::string& path) {
        // Compression is recognised from the content, so 'B' in the options makes no difference
        // when reading.
        archive_read_support_filter_all(a);
        archive_read_support_format_tar(a);
        archive_read_support_format_gnutar(a);
        return archive_read_open_filename(a, path.c_str(), 65536) == ARCHIVE_OK;
    }
};

// Backslashes are turned before safeName() splits the name, so "..\x" is caught as "../x". A
// missing name becomes empty, which safeName() refuses.
std::string entryName(archive_entry* e) {
    const char* p = archive_entry_pathname(e);
    std::string name = p ? p : "";
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The name's parts without "." parts and empty ones; false for an absolute name or one with a
// ".." part. The archive's own root ("." or "./") has no parts.
bool safeName(const std::string& name, std::vector<std::string>& parts) {
    // "./a//b/" gives the parts a and b, and "./" gives none but is still accepted. After a false
    // return parts may be half filled.
    parts.clear();
    if (name.empty() || name[0] == '/') return false;
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t j = name.find('/', i);
        if (j == std::string::npos) j = name.size();
        const std::string part = name.substr(i, j - i);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        i = j + 1;
    }
    return true;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) s += (s.empty() ? "" : "/") + p;
    return s;
}

// Folders below root, created 0700 when missing; a link or a file in the way fails (errno
// tells why).
bool makeFolders(const std::string& root, const std::vector<std::string>& parts, std::size_t count) {
    // count lets writeFile() leave out the last part, the file's own name, while extract() passes
    // all parts for a folder entry. root itself is not created.
    std::string path = root;
    for (std::size_t k = 0; k < count; ++k) {
        path += "/" + parts[k];
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            // The lstat succeeded and set no error, so errno is filled in here for the caller's
            // message.
            errno = ENOTDIR;
            return false;
        }
        if (errno != ENOENT || ::mkdir(path.c_str(), 0700) != 0) return false;
    }
    return true;
}

// parts must not be empty, or parts.size() - 1 would wrap around; extract() skips entries without
// parts before calling.
int32_t writeFile(archive* a, const std::string& root, const std::vector<std::string>& parts) {
    const std::string name = joined(parts);
    if (!makeFolders(root, parts, parts.size() - 1))
        return fail(kTarErrWrite, name + ": " + reason(errno));
    std::string folder = root;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) folder += "/" + parts[k];
    const std::string final = folder + "/" + parts.back();
    struct stat st {};
    // Only a regular file may be replaced. Nothing there at all makes lstat fail, and the write
    // goes ahead.
    if (::lstat(final.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(kTarErrWrite, name + ": " + reason(S_ISDIR(st.st_mode) ? EISDIR : EEXIST));
    int32_t rc = kTarOk;
    const int err = tempfiles::writeBeside(final, {.prefix = ".tar32v-"}, [&](int fd) {
        const void* buf = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        off_t written = 0;
        for (;;) {
            int r = archive_read_data_block(a, &buf, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            // The archive's own error is stored in rc at once. EIO only ends the write, and the
            // check after it keeps rc instead of reporting a write failure.
            if (r != ARCHIVE_OK) {
                rc = fail(kTarErrArchive, name + ": " + libraryReason(a));
                return EIO;
            }
            // Sparse entries arrive as blocks with gaps. After 512 bytes at offset 0, a block at
            // 4096 moves the position there and leaves a hole that reads as zeros.
            if (offset > written && ::lseek(fd, offset, SEEK_SET) < 0) return errno;
            const int e = tempfiles::writeAll(fd, std::string_view(static_cast<const char*>(buf), size));
            if (e != 0) return e;
            written = offset + static_cast<off_t>(size);
        }
        // An empty last block beyond the data writes nothing, so this call is what gives the file
        // its full length.
        return ::ftruncate(fd, written) == 0 ? 0 : errno;
    });
    if (err != 0 && rc == kTarOk) rc = fail(kTarErrWrite, name + ": " + reason(err));
    return rc;
}

// Both sides are compared in cleaned form: "BkupRstr\a.ini" in the command matches the entry
// "./BkupRstr/a.ini". The match is on the whole name, so naming a folder does not select its
// files. A name that safeName() refuses matches nothing and ends as kTarErrNoEntry.
bool wanted(const std::vector<std::string>& only, const std::string& name) {
    if (only.empty()) return true;
    for (std::string o : only) {
        std::replace(o.begin(), o.end(), '\\', '/');
        std::vector<std::string> parts;
        if (safeName(o, parts) && joined(parts) == name) return true;
    }
    return false;
}

int32_t extract(const std::string& workDir, const Command& cmd, std::vector<std::string>& names) {
    const std::string arcPath = resolve(workDir, cmd.names[0]);
    const std::vector<std::string> only(cmd.names.begin() + 1, cmd.names.end());
    std::vector<bool> found(only.size(), false);
    // First pass: every entry is checked before anything is written.
    {
        ArchiveReader r;
        if (!r.open(arcPath)) return fail(kTarErrArchive, cmd.names[0] + ": " + libraryReason(r.a));
        archive_entry* e = nullptr;
        for (int st; (st = archive_read_next_header(r.a, &e)) != ARCHIVE_EOF;) {
            if (st != ARCHIVE_OK && st != ARCHIVE_WARN) return fail(kTarErrArchive, libraryReason(r.a));
            std::vector<std::string> parts;
            const std::string name = entryName(e);
            const mode_t type = archive_entry_filetype(e);
            if (!safeName(name, parts)) return fail(kTarErrUnsafe, name);
            if (type != AE_IFREG && type != AE_IFDIR) return fail(kTarErrUnsafe, name);
            // A hard link can carry the type of a regular file, so the type check alone would let
            // it through.
            if (archive_entry_hardlink(e) || archive_entry_symlink(e)) return fail(kTarErrUnsafe, name);
            if (parts.empty() && type != AE_IFDIR) return fail(kTarErrUnsafe, name);
            const std::string clean = joined(parts);
            // The cap applies only to files that would be written; a larger one that was not asked
            // for is passed over. The negative test comes before the cast to unsigned.
            if (type == AE_IFREG && wanted(only, clean) &&
                (archive_entry_size(e) < 0 || static_cast<uint64_t>(archive_entry_size(e)) > gSizeCap))
                return fail(kTarErrTooLarge, name);
            // Every requested name is tried, with no early stop, so a name given twice is marked
            // found in both places.
            for (std::size_t k = 0; k < only.size(); ++k)
                if (type == AE_IFREG && wanted({only[k]}, clean)) found[k] = true;
            // Skipping reads past the data, so an archive cut off inside an entry is noticed while
            // nothing has been written yet.
            if (archive_read_data_skip(r.a) != ARCHIVE_OK)
                return fail(kTarErrArchive, libraryReason(r.a));
        }
    }
    for (std::size_t k = 0; k < only.size(); ++k)
        if (!found[k]) return fail(kTarErrNoEntry, only[k]);
    ArchiveReader r;
    if (!r.open(arcPath)) return fail(kTarErrArchive, cmd.names[0] + ": " + libraryReason(r.a));
    // With "." as root, joining with "/" gives a relative path; an empty root would turn it into
    // an absolute one.
    std::string root = workDir.empty() ? "." : workDir;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    archive_entry* e = nullptr;
    for (int st; (st = archive_read_next_header(r.a, &e)) != ARCHIVE_EOF;) {
        if (st != ARCHIVE_OK && st != ARCHIVE_WARN) return fail(kTarErrArchive, libraryReason(r.a));
        std::vector<std::string> parts;
        safeName(entryName(e), parts);
        const std::string clean = joined(parts);
        const bool folder = archive_entry_filetype(e) == AE_IFDIR;
        // The root is the target itself; entries asked for by name are files.
        if (parts.empty() || !wanted(only, clean) || (folder && !only.empty())) {
            archive_read_data_skip(r.a);
            continue;
        }
        if (folder) {
            if (!makeFolders(root, parts, parts.size()))
                return fail(kTarErrWrite, clean + ": " + reason(errno));
        } else if (int32_t rc = writeFile(r.a, root, parts); rc != kTarOk) {
            // Entries written before the failure stay on disk.
            return rc;
        }
        names.push_back(clean);
    }
    return kTarOk;
}

// Names appear as stored apart from turned backslashes: "./a" is listed so, while extract reports
// "a". Folders and the root entry are listed too and therefore count in TarGetFileCount.
int32_t list(const std::string& workDir, const Command& cmd, std::vector<std::string>& names) {
    ArchiveReader r;
    if (!r.open(resolve(workDir, cmd.names[0])))
        return fail(kTarErrArchive, cmd.names[0] + ": " + libraryReason(r.a));
    archive_entry* e = nullptr;
    for (int st; (st = archive_read_next_header(r.a, &e)) != ARCHIVE_EOF;) {
        if (st != ARCHIVE_OK && st != ARCHIVE_WARN) return fail(kTarErrArchive, libraryReason(r.a));
        names.push_back(entryName(e));
        archive_read_data_skip(r.a);
    }
    return kTarOk;
}

}  // namespace

int32_t Tar(const std::string& workDir, const std::string& command, char* out, int32_t outSize) {
    // Cleared before parsing, so a command that cannot be read does not show the detail of an
    // earlier call.
    gDetail.clear();
    Command cmd;
    if (!parse(command, cmd)) return kTarErrCommand;
    // Must be in place before libarchive handles the first name, and lasts until the operation has
    // returned.
    const Utf8Names bytes;
    std::vector<std::string> names;
    int32_t rc = kTarErrCommand;
    if (cmd.op == 'c') rc = create(workDir, cmd, names);
    if (cmd.op == 'x') rc = extract(workDir, cmd, names);
    if (cmd.op == 't') rc = list(workDir, cmd, names);
    // On failure out is left untouched.
    if (rc == kTarOk) writeOutput(names, out, outSize);
    return rc;
}

int16_t TarGetVersion() { return kVersion; }

// Fills the Command directly instead of going through parse(), so a path with blanks or quotes
// needs no quoting.
int32_t TarGetFileCount(const std::string& path) {
    Command cmd;
    cmd.op = 't';
    cmd.names = {path};
    const Utf8Names bytes;
    std::vector<std::string> names;
    return list("", cmd, names) == kTarOk ? static_cast<int32_t>(names.size()) : -1;
}

void setEntrySizeCap(uint64_t bytes) { gSizeCap = bytes; }
uint64_t entrySizeCap() { return gSizeCap; }

std::string lastErrorDetail() { return gDetail; }

std::string errorText(int32_t code) {
    switch (code) {
    case kTarOk: return "";
    case kTarErrCommand: return "The command cannot be read";
    case kTarErrArchive: return "The archive cannot be read";
    case kTarErrUnsafe: return "The archive holds an entry outside its folder, a link or a special file";
    case kTarErrWrite: return "A file cannot be written";
    case kTarErrNoEntry: return "The archive does not hold the entry";
    case kTarErrTooLarge: return "An entry of the archive is too large";
    case kTarErrSource: return "The folder to archive cannot be read";
    default: return "Archiver error " + std::to_string(code);
    }
}

std::string libraryFileName() {
    // dladdr tells which loaded file holds this libarchive function, so the name is that of the
    // library really in use: "/usr/lib/libarchive.so.13" gives "libarchive.so.13".
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&archive_version_number), &info) == 0 || !info.dli_fname)
        return "libarchive.so";
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace qel::tar32v
