// What a start had to tell the user of a site and the user has not read yet: one file per writer
// beside the site's records, written whole, dropped once the user has answered its box.
#include "tempjournal_internal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::tempfiles::journal {
namespace {

using namespace detail;

constexpr std::string_view kUntoldMagic = "qeluntold 1";

// The text of a file under an untold name (st its own) where it is the user's own plain file that
// reads whole and is this site's; false with otherSite set where it is another site's that shares
// the folder.
bool readUntold(int siteFd, const std::string& name, const struct stat& st, const std::string& site,
                std::string& text, bool& otherSite) {
    otherSite = false;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const std::size_t bound = 2 * (kMostUntoldBytes + site.size()) + 64;
    const std::string file = readSmall(siteFd, name.c_str(), bound + 1);
    const std::string magic = std::string(kUntoldMagic) + "\n";
    Fields fields;
    std::string recordedSite;
    if (file.size() > bound || !file.starts_with(magic) || !readFields(file, magic.size(), fields) ||
        fields.size() != 2 || fields[0].first != "site" || !unhex(fields[0].second, recordedSite) ||
        fields[1].first != "text" || !unhex(fields[1].second, text))
        return false;
    otherSite = recordedSite != site;
    return !otherSite;
}

}  // namespace

std::string keepUntoldAt(const std::string& site, const std::string& text) {
    if (site.empty() || text.size() > kMostUntoldBytes) {
        errno = site.empty() ? EINVAL : EFBIG;
        return {};
    }
    const auto open = [&](int j, std::string& relative) { return openSite(j, site, true, relative); };
    return writeRecordIn(
        open, std::string(kUntoldMagic) + "\nsite=" + hex(site) + "\ntext=" + hex(text) + "\nend\n",
        true, siteSuffix(SiteFile::UntoldWriting), siteSuffix(SiteFile::Untold));
}

std::vector<Untold> untoldAt(const std::string& site) {
    std::vector<Untold> out;
    std::string journal, relative;
    const int j = openJournal(false, journal);
    if (j < 0) return out;
    const int d = openSite(j, site, false, relative);
    ::close(j);
    if (d < 0) return out;
    const Maker self = me();
    const time_t now = nowSec();
    removeWriterLeftovers(d, SiteFile::UntoldWriting, self, now, kCutAge);
    const std::string folder = journal + "/" + relative + "/";
    std::vector<std::pair<time_t, Untold>> found;
    for (const std::string& name : siteNamesIn(d, {SiteFile::Untold})) {
        // Another process's still at work is its own to tell; this process's own is told again.
        if (!name.starts_with(makerPrefix(self)) && fateByName(name, self) != Fate::Gone) continue;
        struct stat st {};
        if (::fstatat(d, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // taken meanwhile
        Untold u;
        bool otherSite = false;
        if (!readUntold(d, name, st, site, u.text, otherSite)) {
            if (otherSite) continue;
            // Damage (it was written whole): kept where no reader takes it again, and told.
            u.damaged = true;
            std::string aside;
            const int err = setAsideHere(d, name, aside, siteSuffix(SiteFile::Untold),
                                         siteSuffix(SiteFile::UntoldAside));
            if (err == ENOENT) continue;
            u.path = folder + (err == 0 ? aside : name);
            u.text.clear();
        } else {
            u.path = folder + name;
        }
        found.emplace_back(st.st_mtime, std::move(u));
    }
    ::close(d);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.path < b.second.path;
    });
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

void dropUntoldAt(const std::string& path) {
    if (readSiteName(std::string_view(path).substr(path.rfind('/') + 1)).kind != SiteFile::Untold)
        return;
    ::unlink(path.c_str());
}

}  // namespace qel::tempfiles::journal

namespace qel::tempfiles {

std::string keepUntold(const std::string& site, const std::string& text) {
    return journal::keepUntoldAt(site, text);
}

std::vector<Untold> untoldOf(const std::string& site) { return journal::untoldAt(site); }

void dropUntold(const std::string& path) { journal::dropUntoldAt(path); }

}  // namespace qel::tempfiles
