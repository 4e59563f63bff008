#pragma once
// What the journal's parts (the temporaries' folder records, the site records, the site copies)
// share: who makes a record and whether that maker is gone, the journal's folder and the folders
// below it, the names of the journal's files and the writing of a record.
#include "tempjournal.h"

#include "platform/processes.h"

#include <cstdint>
#include <dirent.h>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qel::tempfiles::journal::detail {

using processes::baseName;

// A writer's leftover (a file it was still writing under its own name when it died), where its
// name does not show that writer gone, goes once no writer can still be at it.
inline constexpr time_t kCutAge = 24 * 3600;
// A record whose maker cannot be judged (another host, another pid namespace), and any record
// of a folder not cleaned up for this long, is dropped; its file, if any, stays for good.
inline constexpr time_t kStaleAge = 30 * 24 * 3600;
// The random bytes of a journal file's name.
inline constexpr std::size_t kRandomBytes = 8;
// The most a record of a site is read to: none larger is written, so none is taken for cut.
inline constexpr std::size_t kSiteRecordCap = 256 * 1024;

// A small file below dirFd, read without following a link; "" when it cannot be read.
std::string readSmall(int dirFd, const char* path, std::size_t cap = 4096);
// What is left to read from fd, up to about cap bytes.
std::string readOpen(int fd, std::size_t cap = 4096);

// Who makes a record: the host, the boot, the process (by pid namespace, pid and start time).
struct Maker {
    std::string host, boot, pidns;
    long long pid = 0;
    std::string start;
};

// This process as a maker, looked up once per process (a child after fork looks again).
Maker me();
// The start of the names of the journal's files that this maker makes: "<pid>-<start>-<place>-".
std::string makerPrefix(const Maker& m);
// The place of a maker's names: a hash of its host, boot and pid namespace.
std::string placeOf(const Maker& m);

// Tells a notice of the journal (one line) where the journal's log goes.
void tell(const std::string& line);

enum class Fate { Alive, Gone, Unknown };

// Whether the maker of a record is gone. Only this host's makers can be judged, and only in
// this pid namespace (or an earlier boot). A pid now held by a process that started at
// another time is another process's: the maker is gone.
Fate fateOf(const Maker& r, const Maker& now);

uint32_t fnv1a(std::string_view bytes, uint32_t h = 2166136261u);
// The 64-bit FNV-1a hash of bytes in 16 hex digits, for names the journal derives from a text.
std::string hash64(std::string_view bytes);
// A journal file's name of a maker's, "<pid>-<start>-<place>-<random>" (the random part 16 hex
// digits) and what follows from its first '.', or nothing: views into the name read.
struct MakerName {
    long long pid = 0;  // 0 where it has more digits than any pid
    std::string_view start, place;
    std::string_view prefix;  // "<pid>-<start>-<place>-": its maker, as makerPrefix spells it
    std::string_view stem;    // "<pid>-<start>-<place>-<random>": one file's under each of its names
    std::string_view rest;
};
// Reads leaf as a maker's name, strictly (the only reading of one); false where it is none.
bool readMakerName(std::string_view leaf, MakerName& name);
// Whether a leaf is a journal file's name of a maker's with that suffix.
bool makerName(std::string_view name, std::string_view suffix);
// The fate of the maker a journal file's name names: only one of this place can be judged.
Fate fateByName(std::string_view name, const Maker& self);

std::string hex(std::string_view bytes);
bool unhex(std::string_view text, std::string& out);

using Fields = std::vector<std::pair<std::string, std::string>>;
// The "key=value" lines of a record's text after its first line (which ends at from), up to
// "end"; false when the text is no whole record.
bool readFields(const std::string& text, std::size_t from, Fields& fields);
// Takes a field of a record's maker; false when key names none.
bool takeMaker(Maker& m, const std::string& key, const std::string& value);
std::string makerText(const Maker& m);

// The journal's folder, made when asked (0700), opened only while it is the user's own,
// closed to others and no link; -1 otherwise (told once when it is there but cannot be used).
int openJournal(bool make, std::string& path);
int openFolderAt(int dirFd, const std::string& name);
// A folder below dirFd, made when asked; -1 when there is none.
int openBelow(int dirFd, const std::string& name, bool make);
// The folder of every site's records, "<journal>/sites", made when asked.
int openSites(int journalFd, bool make);
// The records' folder of a site elsewhere, made when asked: "<journal>/sites/<hash of the
// site>". Two sites of one hash share it; each record names its own.
int openSite(int journalFd, const std::string& site, bool make, std::string& relative);
// The names of the site folders below the sites' folder opened as fd (which it takes over).
std::vector<std::string> siteFoldersIn(int fd);

time_t nowSec();
bool olderThan(const struct stat& st, time_t age, time_t now);
// A new name of this process's for a file of the journal: its maker, random, suffix.
std::string newName(std::string_view suffix, int attempt);
// The names of a folder opened as fd (which it takes over) that keep answers yes.
template <typename Keep>
std::vector<std::string> namesIn(int fd, Keep keep) {
    std::vector<std::string> names;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return names;
    }
    // From the start, whatever another listing of the same open folder has read.
    ::rewinddir(listing);
    while (struct dirent* e = ::readdir(listing))
        if (keep(*e)) names.emplace_back(e->d_name);
    ::closedir(listing);
    return names;
}

// The suffix of a record's file.
inline constexpr std::string_view kRecordSuffix = ".rec";
// The records' names of a temporaries' folder's records (its first layout's too).
std::vector<std::string> recordsIn(int fd);
// A record while its writer writes it: "<maker>-<random>.rec-new", which no reader of records
// takes; it goes once that writer is gone.
inline constexpr std::string_view kWriterSuffix = ".rec-new";
// The suffix a record set aside takes instead of the record's: no reader of records takes it and
// no clean-up removes it.
inline constexpr std::string_view kAsideSuffix = ".unread";
// A copy beside a site's records: "<maker><random><what>.copy", what it holds (".older", ".sent")
// in its name, or "<...>.copy" of an earlier form; one the user was told of ends in ".kept" instead.
inline constexpr std::string_view kCopySuffix = ".copy";
inline constexpr std::string_view kKeptSuffix = ".kept";
inline constexpr std::string_view kOlderPart = ".older", kSentPart = ".sent";

// A file of a site's folder by its name (see tempfiles::siteFileName): its maker's name where the
// kind's names are a maker's.
struct SiteName {
    SiteFile kind = SiteFile::Other;
    bool own = false;  // in its kind's own form; else taken by its suffix alone
    MakerName maker;
    CopyOf holds = CopyOf::Unsaid;
};
SiteName readSiteName(std::string_view leaf);
// What follows a maker's name in the names of a kind (a copy's by what it holds).
std::string siteSuffix(SiteFile kind, CopyOf holds = CopyOf::Unsaid);
// The names of the kinds given in the site's folder behind siteFd (not taken over): in their own
// form, or with anyName also those taken by their suffixes alone.
std::vector<std::string> siteNamesIn(int siteFd, std::initializer_list<SiteFile> kinds,
                                     bool anyName = false);

// Writes a record into the records' folder that openFolder opens (made when missing) below the
// journal: under its writer's name first (writing), flushed, then renamed, never over another file,
// to its record's name (named for writing), so a record under that name is always whole. With sync
// its name is on disk, in its folder, before this returns. Another kind of the journal's files
// written whole the same way names its own suffixes.
std::string writeRecordIn(const std::function<int(int journalFd, std::string& relative)>& openFolder,
                          const std::string& text, bool sync = false,
                          std::string_view writing = kWriterSuffix,
                          std::string_view named = kRecordSuffix);
// The texts of a site folder's records, also those set aside, damaged or still being written, as
// they lie: their data in hex.
std::vector<std::string> recordTextsIn(int siteFd);
// Renames within one folder, never over an existing name. 0 or an errno value.
int renameHere(int dirFd, const std::string& from, const std::string& to);
// What moveJudged did.
enum class Move { Moved, Gone, Taken, Failed, PutBack, KeptAside };
// Renames from to to, a name of this process's own that no other process takes, in the folder behind
// dirFd, never over another name, but moves only the entry behind fd (held open, so that no other
// entry takes its inode meanwhile): of two processes at once only one moves it. Another entry met
// under from (put there since it was judged) is put back, never over what took from since; where it
// cannot be, it stays under to (KeptAside).
Move moveJudged(int dirFd, const std::string& from, const std::string& to, int fd);
// A time as a record holds it, "<seconds>.<nanoseconds>".
bool parseTime(const std::string& value, long long& sec, long& nsec);
std::string timeText(long long sec, long nsec);
// Sets a record (name, ending in suffix) of the folder aside: renames it, never over another file,
// to the first free set-aside name ("<name>.unread", "<name>.1.unread", ..., the record's suffix
// replaced by asideSuffix). 0 with aside set to its new name, or an errno value (it is then a
// record as it was).
int setAsideHere(int dirFd, const std::string& name, std::string& aside,
                 std::string_view suffix = kRecordSuffix, std::string_view asideSuffix = kAsideSuffix);
// Whether the file name below dirFd, of a maker's name, is the user's own plain file that its maker
// left for good: the maker, told by the name, is gone, or, where that cannot be judged, the file is
// older than age.
bool leftByGoneMaker(int dirFd, const std::string& name, const Maker& self, time_t now, time_t age);
// Removes the leftovers of writers (leaves "<maker>-<random><suffix>", the user's own plain files)
// whose writers are gone, or, where that cannot be judged, that are older than age.
void removeWriterLeftovers(int dirFd, std::string_view suffix, const Maker& self, time_t now, time_t age);
// The same in a site's folder, for the writers of a kind.
void removeWriterLeftovers(int siteFd, SiteFile kind, const Maker& self, time_t now, time_t age);

// What a record of a site elsewhere holds. One under its record's name that does not read whole
// is damage (its writer wrote it whole): what survives of it is read as far as it goes.
struct SiteText {
    bool whole = false;      // magic, maker, site, data and end, nothing more, within the bound
    bool siteRead = false;   // its site, whole
    bool makerRead = false;  // its maker, each field whole
    Maker maker;
    std::string site, data;  // data: whole, or what survives of it
};
SiteText readSiteText(const std::string& text);
// The text of the site record named name in the folder behind siteFd, read to just past the
// bound, so that one over it does not read whole; "" where it is no plain file or cannot be read.
std::string siteRecordText(int siteFd, const std::string& name);

// What in the site's folder behind siteFd may be a record (under a record's name, set aside, or a
// writer's): each name with its text as siteRecordText reads it.
std::vector<std::pair<std::string, std::string>> recordFilesIn(int siteFd);
// Removes the copies of the site's folder behind siteFd that no record of the journal names (see
// the copies' part); sitesFd is the sites' folder.
void removeUnnamedCopies(int sitesFd, int siteFd, const Maker& self, time_t now);
// Removes the note writers' leftovers (see the notes' part) whose makers are gone.
void removeNoteLeftovers(int siteFd, const Maker& self, time_t now);
// A record's "key=value" lines after its first line (which ends at from) as far as they read: each
// line whole (ending in a line break) up to the first that is not such a line or "end"; what
// follows that is left.
Fields leadingFields(const std::string& text, std::size_t from);

}  // namespace qel::tempfiles::journal::detail
