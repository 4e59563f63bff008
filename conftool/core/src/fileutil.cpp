#include "conftool/fileutil.h"

#include "foundation/fmterrmsg.h"
#include "platform/folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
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

int mappedLibrary(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<MappedSearch*>(data);
    if (!info->dlpi_name || !*info->dlpi_name) return 0;
    if (baseName(info->dlpi_name) == search->name) {
        search->found = info->dlpi_name;
        return 1;
    }
    return 0;
}

std::string versionText(const uint32_t (&v)[4]) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// The numbers after ".so." in a real file name ("libarchive.so.13.6.2" gives 13.6.2.0).
bool soVersion(const std::string& path, uint32_t (&v)[4]) {
    char real[PATH_MAX];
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

bool FileUtil::mSearchPath(const std::string& sSearchPath, const std::string& sFileName,
                           const std::string& sExtention, std::string& sFindPath) {
    std::string name = sFileName;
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
        MappedSearch search{name, {}};
        dl_iterate_phdr(&mappedLibrary, &search);
        if (!search.found.empty() && isRegular(search.found)) {
            sFindPath = search.found;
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

bool FileUtil::readVersionNote(const std::string& path, uint32_t (&numbers)[4]) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        ::close(fd);
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    const auto* base = static_cast<const unsigned char*>(map);
    bool found = false;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
        eh->e_phoff + static_cast<uint64_t>(eh->e_phnum) * sizeof(Elf64_Phdr) <= size) {
        const auto* ph = reinterpret_cast<const Elf64_Phdr*>(base + eh->e_phoff);
        for (int i = 0; i < eh->e_phnum && !found; ++i) {
            if (ph[i].p_type != PT_NOTE || ph[i].p_offset + ph[i].p_filesz > size) continue;
            std::size_t off = ph[i].p_offset;
            const std::size_t end = ph[i].p_offset + ph[i].p_filesz;
            while (off + sizeof(Elf64_Nhdr) <= end) {
                const auto* n = reinterpret_cast<const Elf64_Nhdr*>(base + off);
                const std::size_t nameAt = off + sizeof(Elf64_Nhdr);
                const std::size_t descAt = nameAt + ((n->n_namesz + 3) & ~3u);
                const std::size_t next = descAt + ((n->n_descsz + 3) & ~3u);
                if (next > end) break;
                if (n->n_type == kVersionNoteType && n->n_namesz == std::strlen(kVersionNoteName) + 1 &&
                    std::memcmp(base + nameAt, kVersionNoteName, n->n_namesz) == 0 && n->n_descsz == 16) {
                    std::memcpy(numbers, base + descAt, 16);
                    found = true;
                    break;
                }
                off = next;
            }
        }
    }
    ::munmap(map, size);
    return found;
}

bool FileUtil::mGetFileVersionInfoString(const std::string& strTargetFileName, std::string& strFileVersion,
                                         std::string& strProductVersion) {
    std::string path;
    FileUtil finder;
    uint32_t v[4] = {};
    if (finder.mSearchPath("", strTargetFileName, "", path) && (readVersionNote(path, v) || soVersion(path, v))) {
        strFileVersion = strProductVersion = versionText(v);
        return true;
    }
    errorCode_ = path.empty() ? ENOENT : ENODATA;
    errorMessage_ = "mGetFileVersionInfoString(" + strTargetFileName + ")\r\nAPI GetFileVersionInfoSize " +
                    foundation::FmtErrMsg().Decode(errorCode_);
    return false;
}

}  // namespace qel::conftool
