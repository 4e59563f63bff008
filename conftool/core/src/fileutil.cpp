/*
 * Finds files and shared libraries and reads version numbers from them. mGetFileVersionInfoString
 * resolves the name through mSearchPath, asks readVersionNote for the numbers in an ELF note, and
 * falls back on soVersion, which takes them from the file name. ownVersion reads the same note
 * from the running program. The search and the version query leave their failures in errorCode_
 * and errorMessage_.
 */
#include "conftool/fileutil.h"

#include "foundation/fmterrmsg.h"
#include "platform/folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel::conftool {

namespace {

bool isRegular(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string baseName(const std::string& p) {
    const std::size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// Empty parts are dropped, so ":/a::/b" gives "/a" and "/b". mSearchPath relies on this when it
// looks at the last character of a folder.
std::vector<std::string> splitPath(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = list.find(':', start);
        const std::string part = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!part.empty()) out.push_back(part);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return out;
}

struct MappedSearch {
    std::string name;
    std::string found;
};

// Callback for dl_iterate_phdr, where a nonzero return ends the walk. Base names must match
// exactly, so a search for "libx.so" does not find a mapped "libx.so.1". Objects without a name
// are skipped.
int mappedLibrary(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<MappedSearch*>(data);
    if (!info->dlpi_name || !*info->dlpi_name) return 0;
    if (baseName(info->dlpi_name) == search->name) {
        search->found = info->dlpi_name;
        return 1;
    }
    return 0;
}

// Where the loader finds a shared library that this process has not mapped: the file a
// dlopen by that name gives (the programs load theirs so). It stays mapped: after unloading a
// library with thread-local data, the leak checker cannot walk the threads' tables.
std::string loaderPath(const std::string& name) {
    // Opening a library runs its initialisers, so names without ".so" never reach dlopen.
    if (name.find(".so") == std::string::npos) return {};
    void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return {};
    std::string path;
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
    ::dlclose(handle);
    return path;
}

std::string versionText(const uint32_t (&v)[4]) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// The numbers after ".so." in a real file name ("libarchive.so.13.6.2" gives 13.6.2.0).
bool soVersion(const std::string& path, uint32_t (&v)[4]) {
    char real[PATH_MAX];
    // Links are resolved first, because a plain "libx.so" is often a link to the file whose name
    // carries the numbers.
    if (!::realpath(path.c_str(), real)) return false;
    const std::string name = baseName(real);
    const std::size_t at = name.find(".so.");
    if (at == std::string::npos) return false;
    std::string rest = name.substr(at + 4);
    int k = 0;
    std::memset(v, 0, sizeof v);
    std::size_t start = 0;
    while (k < 4 && start <= rest.size()) {
        const std::size_t dot = rest.find('.', start);
        const std::string part = rest.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return k > 0;
        v[k++] = static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 10));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return k > 0;
}

}  // namespace

// A name with a slash is taken as a path and not searched for. With an empty sSearchPath the order
// is: libraries already mapped, the loader, the application folder, LD_LIBRARY_PATH, PATH.
// Otherwise only the given folders are tried. sFindPath is written only on success.
bool FileUtil::mSearchPath(const std::string& sSearchPath, const std::string& sFileName,
                           const std::string& sExtention, std::string& sFindPath) {
    std::string name = sFileName;
    // The extension must bring its own dot: "tool" with ".cfg" becomes "tool.cfg", while
    // "tool.txt" stays as it is.
    if (!sExtention.empty() && name.find('.') == std::string::npos) name += sExtention;
    auto fail = [&] {
        errorCode_ = ENOENT;
        errorMessage_ = "mSearchPath(" + sSearchPath + "," + sFileName + "," + sExtention +
                        ")\r\nAPI SearchPath Cannot find";
        return false;
    };
    if (name.empty()) return fail();
    if (name.find('/') != std::string::npos) {
        if (!isRegular(name)) return fail();
        sFindPath = name;
        return true;
    }
    std::vector<std::string> folders;
    if (sSearchPath.empty()) {
        // Mapped libraries come first so that the answer is the copy this process really uses, not
        // another of the same name. The file is still tested, since it may have been removed after
        // it was mapped.
        MappedSearch search{name, {}};
        dl_iterate_phdr(&mappedLibrary, &search);
        if (!search.found.empty() && isRegular(search.found)) {
            sFindPath = search.found;
            return true;
        }
        if (const std::string path = loaderPath(name); !path.empty() && isRegular(path)) {
            sFindPath = path;
            return true;
        }
        if (auto own = folders::applicationFolder(); own.ok()) folders.push_back(own.path);
        if (const char* v = std::getenv("LD_LIBRARY_PATH")) for (auto& f : splitPath(v)) folders.push_back(f);
        if (const char* v = std::getenv("PATH")) for (auto& f : splitPath(v)) folders.push_back(f);
    } else {
        folders = splitPath(sSearchPath);
    }
    for (const auto& f : folders) {
        const std::string p = (f.back() == '/' ? f : f + "/") + name;
        if (isRegular(p)) {
            sFindPath = p;
            return true;
        }
    }
    return fail();
}

// Uses the first, second and fourth number of the note and leaves out the third: 2, 5, 7, 11 gives
// "2.5.11". Without a readable note the result is "0.0.0".
std::string FileUtil::ownVersion() {
    uint32_t v[4] = {};
    const auto self = folders::executablePath();
    if (!self.ok() || !readVersionNote(self.path, v)) return "0.0.0";
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[3]);
}

bool FileUtil::readVersionNote(const std::string& path, uint32_t (&numbers)[4]) {
    // Any file can lie on the search path under a component's name: every offset and
    // size of it is checked against the file without overflow, and it is read, never
    // mapped (a file cut short meanwhile gives short reads, not a fault).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the fstat below then
    // turns away whatever is not a regular file.
    if (fd < 0) return false;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr)))
        return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The span [offset, offset + length) lies inside the file.
    auto within = [size](uint64_t offset, uint64_t length) {
        // Subtracting instead of adding avoids overflow. With size 100, offset 90 and length 20,
        // the test is 20 <= 10, so the span is refused.
        return offset <= size && length <= size - offset;
    };
    auto readAt = [fd](void* to, uint64_t length, uint64_t offset) {
        auto* p = static_cast<unsigned char*>(to);
        while (length > 0) {
            const ssize_t n = ::pread(fd, p, length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            // Zero bytes means the file ended early, which counts as a failure just like a read
            // error.
            if (n <= 0) return false;
            p += n;
            length -= static_cast<uint64_t>(n);
            offset += static_cast<uint64_t>(n);
        }
        return true;
    };
    Elf64_Ehdr eh{};
    if (!readAt(&eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr) ||
        !within(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr)))
        return false;
    std::vector<Elf64_Phdr> phdrs(eh.e_phnum);
    if (!phdrs.empty() && !readAt(phdrs.data(), phdrs.size() * sizeof(Elf64_Phdr), eh.e_phoff))
        return false;
    // A version note is small; a note segment larger than this is not read.
    constexpr uint64_t kNoteSegmentCap = 1u << 20;
    // The size stored in a note includes the terminating null, hence the extra one.
    const uint64_t nameSize = std::strlen(kVersionNoteName) + 1;
    for (const Elf64_Phdr& ph : phdrs) {
        // An oversized or misplaced segment is only skipped, and later ones are still tried; a
        // failed read below ends the whole search.
        if (ph.p_type != PT_NOTE || ph.p_filesz > kNoteSegmentCap || !within(ph.p_offset, ph.p_filesz))
            continue;
        std::vector<unsigned char> notes(ph.p_filesz);
        if (!notes.empty() && !readAt(notes.data(), notes.size(), ph.p_offset)) return false;
        const uint64_t end = notes.size();
        uint64_t off = 0;
        // off never passes end, because next is checked before it is taken over, so this unsigned
        // subtraction cannot wrap.
        while (end - off >= sizeof(Elf64_Nhdr)) {
            Elf64_Nhdr n{};
            std::memcpy(&n, notes.data() + off, sizeof n);
            // Each size is at most 4 GiB, so these sums stay far inside 64 bits.
            const uint64_t nameAt = off + sizeof n;
            // Name and descriptor are each padded to a multiple of 4. With off 0, a name of 5
            // bytes and a descriptor of 16, nameAt is 12, descAt is 12 + 8 = 20 and next is 36.
            const uint64_t descAt = nameAt + ((uint64_t{n.n_namesz} + 3) & ~uint64_t{3});
            const uint64_t next = descAt + ((uint64_t{n.n_descsz} + 3) & ~uint64_t{3});
            if (next > end) break;
            // The sizes are compared before memcmp, which keeps it inside the buffer. Only a
            // descriptor of 16 bytes fits the four 32-bit numbers copied below.
            if (n.n_type == kVersionNoteType && n.n_namesz == nameSize &&
                std::memcmp(notes.data() + nameAt, kVersionNoteName, nameSize) == 0 &&
                n.n_descsz == 16) {
                std::memcpy(numbers, notes.data() + descAt, 16);
                return true;
            }
            // next lies at least one note header further on, so the loop advances even when name
            // and descriptor are empty.
            off = next;
        }
    }
    return false;
}

bool FileUtil::mGetFileVersionInfoString(const std::string& strTargetFileName, std::string& strFileVersion,
                                         std::string& strProductVersion) {
    std::string path;
    // A separate object does the search, so its error does not end up in this one; the message set
    // below is the one callers see.
    FileUtil finder;
    uint32_t v[4] = {};
    if (finder.mSearchPath("", strTargetFileName, "", path) && (readVersionNote(path, v) || soVersion(path, v))) {
        strFileVersion = strProductVersion = versionText(v);
        return true;
    }
    // An empty path means that no file was found; otherwise the file exists but has no version.
    // The output strings stay untouched in both cases.
    errorCode_ = path.empty() ? ENOENT : ENODATA;
    errorMessage_ = "mGetFileVersionInfoString(" + strTargetFileName + ")\r\nAPI GetFileVersionInfoSize " +
                    foundation::FmtErrMsg().Decode(errorCode_);
    return false;
}

}  // namespace qel::conftool
