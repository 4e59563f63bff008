// PROVISIONAL stand-ins until the journal's own land.
#include "tempjournal_internal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qel::tempfiles {

std::string journalFolder() { return journal::folder(); }

std::string keepSiteCopy(const std::string&, const std::string& path) { return journal::keepCopy(path); }

int removeSiteCopy(const std::string&, const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

std::string setRecordAside(const std::string&, const std::string& recordPath, std::vector<std::string>& kept) {
    kept.clear();
    if (!recordPath.ends_with(".rec")) return {};
    const std::string to = recordPath.substr(0, recordPath.size() - 4) + ".unread";
    return ::rename(recordPath.c_str(), to.c_str()) == 0 ? to : std::string();
}

bool keepSiteNote(const std::string& site, const std::string& note) {
    std::string journal, relative;
    const int j = journal::detail::openJournal(true, journal);
    if (j < 0) return false;
    const int d = journal::detail::openSite(j, site, true, relative);
    ::close(j);
    if (d < 0) return false;
    ::close(d);
    return replaceFile(journal + "/" + relative + "/note", journal::detail::hex(site) + "\n" + note) == 0;
}

bool siteNote(const std::string& site, std::string& note) {
    std::string journal, relative;
    const int j = journal::detail::openJournal(false, journal);
    if (j < 0) return false;
    const int d = journal::detail::openSite(j, site, false, relative);
    ::close(j);
    if (d < 0) return false;
    const std::string text = journal::detail::readSmall(d, "note");
    ::close(d);
    const std::string head = journal::detail::hex(site) + "\n";
    if (!text.starts_with(head)) return false;
    note = text.substr(head.size());
    return true;
}

}  // namespace qel::tempfiles
