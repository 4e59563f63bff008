// The records of names made elsewhere (on a server), by site.
#include "tempjournal_internal.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace qel::tempfiles::journal {
namespace {

using namespace detail;

constexpr std::string_view kSiteMagic = "qelsite 1";

// A record's text: its maker, its site and its data; false where it is no whole record.
bool parseRecord(const std::string& text, Maker& maker, std::string& site, std::string& data) {
    Fields fields;
    bool read = text.starts_with(std::string(kSiteMagic) + "\n") &&
                readFields(text, kSiteMagic.size() + 1, fields) && fields.size() == 7;
    for (const auto& [key, value] : fields) {
        const bool taken = takeMaker(maker, key, value) || (key == "site" && unhex(value, site)) ||
                           (key == "data" && unhex(value, data));
        read = read && taken;
    }
    return read;
}

}  // namespace

namespace detail {

bool readSiteRecord(int siteFd, const std::string& name, const std::string& site, std::string& data) {
    Maker maker;
    std::string recordedSite;
    return parseRecord(readSmall(siteFd, name.c_str(), kSiteRecordCap), maker, recordedSite, data) &&
           recordedSite == site;
}

}  // namespace detail

std::string recordAt(const std::string& site, const std::string& data) {
    const std::string text = std::string(kSiteMagic) + makerText(me()) + "\nsite=" + hex(site) +
                             "\ndata=" + hex(data) + "\nend\n";
    // A reader takes no more than this: a longer record would be taken for one cut short.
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
    for (const std::string& name : recordsIn(::dup(d))) {
        const std::string text = readSmall(d, name.c_str(), kSiteRecordCap);
        Maker maker;
        std::string recordedSite, data;
        if (!parseRecord(text, maker, recordedSite, data)) {
            dropIfCut(d, name, now, kCutAge, self);
            continue;
        }
        // A maker still at work may be using its names.
        const bool mine = maker.host == self.host && maker.boot == self.boot &&
                          maker.pidns == self.pidns && maker.pid == self.pid &&
                          maker.start == self.start;
        if (recordedSite != site || (!mine && fateOf(maker, self) != Fate::Gone)) continue;
        out.push_back({journal + "/" + relative + "/" + name, data});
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
