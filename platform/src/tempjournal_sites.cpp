// The records of names made elsewhere (on a server), by site.
#include "tempjournal_internal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::tempfiles::journal {
namespace {

using namespace detail;

constexpr std::string_view kSiteMagic = "qelsite 1";

// The longest run of hex digit pairs at the start of text, as bytes.
std::string hexLead(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && std::string_view("0123456789abcdef").find(text[n]) != std::string_view::npos)
        ++n;
    std::string out;
    unhex(text.substr(0, n - n % 2), out);
    return out;
}

}  // namespace

namespace detail {

SiteText readSiteText(const std::string& text) {
    SiteText t;
    const std::string magic = std::string(kSiteMagic) + "\n";
    if (!text.starts_with(magic)) return t;
    Fields fields;
    if (text.size() <= kSiteRecordCap && readFields(text, magic.size(), fields) && fields.size() == 7) {
        bool read = true;
        for (const auto& [key, value] : fields)
            read = read && (takeMaker(t.maker, key, value) || (key == "site" && unhex(value, t.site)) ||
                            (key == "data" && unhex(value, t.data)));
        if (read) {
            t.whole = t.siteRead = t.makerRead = true;
            return t;
        }
        t = {};
    }
    // Damage: what survives. The maker only where each of its fields is a whole line; the data as
    // far as its hex digits go, also on a line cut short.
    int makerFields = 0;
    for (const auto& [key, value] : leadingFields(text, magic.size())) {
        if (takeMaker(t.maker, key, value)) ++makerFields;
        if (key == "site" && !t.siteRead) t.siteRead = unhex(value, t.site);
    }
    t.makerRead = makerFields == 5;
    if (const std::size_t at = text.find("\ndata="); at != std::string::npos)
        t.data = hexLead(std::string_view(text).substr(at + 6));
    return t;
}

std::string siteRecordText(int siteFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(siteFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
    return readSmall(siteFd, name.c_str(), kSiteRecordCap + 1);
}

std::vector<std::pair<std::string, std::string>> recordFilesIn(int siteFd) {
    const auto names =
        siteNamesIn(siteFd, {SiteFile::Record, SiteFile::RecordWriting, SiteFile::RecordAside}, true);
    std::vector<std::pair<std::string, std::string>> files;
    files.reserve(names.size());
    for (const std::string& name : names) files.emplace_back(name, siteRecordText(siteFd, name));
    return files;
}

}  // namespace detail

std::string recordAt(const std::string& site, const std::string& data) {
    const std::string text = std::string(kSiteMagic) + makerText(me()) + "\nsite=" + hex(site) +
                             "\ndata=" + hex(data) + "\nend\n";
    // A reader takes no more than this: a longer record would be taken for a damaged one.
    if (text.size() > kSiteRecordCap) {
        errno = EFBIG;
        return {};
    }
    const auto open = [&](int j, std::string& relative) { return openSite(j, site, true, relative); };
    return writeRecordIn(open, text, true);
}

std::vector<SiteRecord> recordsAt(const std::string& site) {
    std::vector<SiteRecord> out;
    std::string journal;
    const int j = openJournal(false, journal);
    if (j < 0) return out;
    std::string relative;
    const int d = openSite(j, site, false, relative);
    const int sites = d < 0 ? -1 : openSites(j, false);
    ::close(j);
    if (d < 0) return out;
    const Maker self = me();
    const time_t now = nowSec();
    removeWriterLeftovers(d, SiteFile::RecordWriting, self, now, kCutAge);
    for (const std::string& name : siteNamesIn(d, {SiteFile::Record}, true)) {
        struct stat st {};
        // Set aside by another process meanwhile.
        if (::fstatat(d, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Whatever is under a record's name but a whole record is damage: a folder, a link or a
        // FIFO too, which is never followed or opened.
        const SiteText t = readSiteText(siteRecordText(d, name));
        // Another site's, which shares the folder.
        if (t.siteRead && t.site != site) continue;
        // A maker still at work may be using its names; where a damaged record no longer says who
        // made it, its name does.
        const bool mine = t.makerRead ? t.maker.host == self.host && t.maker.boot == self.boot &&
                                            t.maker.pidns == self.pidns && t.maker.pid == self.pid &&
                                            t.maker.start == self.start
                                      : name.starts_with(makerPrefix(self));
        const Fate fate = t.makerRead ? fateOf(t.maker, self) : fateByName(name, self);
        // One that is not whole is told wherever its maker cannot be judged: it is no use to
        // anyone else.
        if (!mine && fate != Fate::Gone && (t.whole || fate == Fate::Alive)) continue;
        out.push_back({journal + "/" + relative + "/" + name, t.data, !t.whole});
    }
    if (sites >= 0) {
        removeUnnamedCopies(sites, d, self, now);
        ::close(sites);
    }
    removeNoteLeftovers(d, self, now);
    ::close(d);
    std::sort(out.begin(), out.end(),
              [](const SiteRecord& a, const SiteRecord& b) { return a.path < b.path; });
    return out;
}

}  // namespace qel::tempfiles::journal

namespace qel::tempfiles {

std::string recordElsewhere(const std::string& site, const std::string& data) {
    return journal::recordAt(site, data);
}

void dropElsewhere(const std::string& recordPath) { journal::drop(recordPath); }

std::vector<SiteRecord> recordedElsewhere(const std::string& site) { return journal::recordsAt(site); }

}  // namespace qel::tempfiles
