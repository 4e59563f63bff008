// What a site taught: one file per site beside its records, replaced whole, so a reader
// sees one writer's note or another's, never a mix, with no lock taken.
#include "tempjournal_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::tempfiles::journal {
namespace {

using namespace detail;

constexpr std::string_view kNoteMagic = "qelnote 1";
constexpr std::size_t kNoteCap = kMostSiteNoteBytes;

// "<hash of the site>.note": two sites that share a folder have notes of their own, and each
// note names its site, so that a hash they share too is told apart. A writer's note before it
// takes its name is under the writer's ("<maker><random>.note-new").
std::string noteName(const std::string& site) { return hash64(site) + siteSuffix(SiteFile::Note); }

// Writes text into a new file of the folder, flushed, and gives it the note's name over the one
// before; the folder flushed after. 0 or an errno value.
int replaceNote(int siteFd, const std::string& name, const std::string& text) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        temp = newName(siteSuffix(SiteFile::NoteWriting), attempt);
        fd = ::openat(siteFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int err = writeAll(fd, text);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::renameat(siteFd, temp.c_str(), siteFd, name.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlinkat(siteFd, temp.c_str(), 0);
        return err;
    }
    return ::fsync(siteFd) == 0 ? 0 : errno;
}

}  // namespace

namespace detail {

// A writer killed before its note took its name leaves it under the writer's: it goes once that
// writer is gone, or, where that cannot be judged, once no writer can still be at it.
void removeNoteLeftovers(int siteFd, const Maker& self, time_t now) {
    removeWriterLeftovers(siteFd, SiteFile::NoteWriting, self, now, kCutAge);
}

}  // namespace detail

bool keepNoteAt(const std::string& site, const std::string& note) {
    if (site.empty() || note.size() > kNoteCap) {
        errno = site.empty() ? EINVAL : EFBIG;
        return false;
    }
    std::string journal, relative;
    const int j = openJournal(true, journal);
    if (j < 0) return false;
    const int d = openSite(j, site, true, relative);
    const int opened = errno;
    ::close(j);
    if (d < 0) {
        errno = opened;
        return false;
    }
    const std::string text =
        std::string(kNoteMagic) + "\nsite=" + hex(site) + "\nnote=" + hex(note) + "\nend\n";
    const int err = replaceNote(d, noteName(site), text);
    ::close(d);
    errno = err;
    return err == 0;
}

bool noteAt(const std::string& site, std::string& note) {
    note.clear();
    std::string journal, relative;
    const int j = openJournal(false, journal);
    if (j < 0) return false;
    const int d = openSite(j, site, false, relative);
    ::close(j);
    if (d < 0) return false;
    const std::string name = noteName(site);
    // Only the user's own plain file, never through a link or waiting on a FIFO.
    const int fd = ::openat(d, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ::close(d);
    if (fd < 0) return false;
    struct stat st {};
    std::string text;
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                       st.st_size <= static_cast<off_t>(2 * (kNoteCap + site.size()) + 64);
    const bool read = plain && readAll(fd, text) == 0;
    ::close(fd);
    Fields fields;
    std::string recordedSite, recordedNote;
    if (!read || !text.starts_with(std::string(kNoteMagic) + "\n") ||
        !readFields(text, kNoteMagic.size() + 1, fields) || fields.size() != 2 ||
        fields[0].first != "site" || !unhex(fields[0].second, recordedSite) || recordedSite != site ||
        fields[1].first != "note" || !unhex(fields[1].second, recordedNote))
        return false;
    note = std::move(recordedNote);
    return true;
}

}  // namespace qel::tempfiles::journal

namespace qel::tempfiles {

bool keepSiteNote(const std::string& site, const std::string& note) {
    return journal::keepNoteAt(site, note);
}

bool siteNote(const std::string& site, std::string& note) { return journal::noteAt(site, note); }

}  // namespace qel::tempfiles
