#pragma once
// Private temporary files, files written beside their target and renamed into place, and
// whole-file replacement.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qel::tempfiles {

// The per-user private temporary folder ($TMPDIR or /tmp, then "qelport-<uid>"), created
// with mode 0700 and checked to be owned by the user and closed to others.
// Returns an empty string (and sets errno) when it cannot be had.
std::string privateFolder();
// The same below base, named after the given user id (the folder is still checked against
// this process's own id), whatever $TMPDIR says.
std::string privateFolderIn(std::string base, uid_t nameUid);

// Creates a new file "<folder>/<prefix>XXXXXX" exclusively with mode 0600.
// Returns the open descriptor and sets path, or -1 with errno set.
int createUnique(const std::string& folder, std::string_view prefix, std::string& path);

// What renameInto does where the file system has no rename that refuses an existing target
// and no hard link can stand in for it either (a folder, or a file system without links).
enum class NoLink {
    Refuse,      // fails with the rename's own error
    CheckFirst,  // renames when nothing has the name just before (not one step)
};

// Renames from to to. An existing entry at to is replaced only with replace; otherwise the
// rename fails with EEXIST and both stay as they were. Where the file system lacks the
// no-replace rename, a hard link under the new name, then the old name's removal, stands in
// for it. Returns 0 or an errno value.
int renameInto(const std::string& from, const std::string& to, bool replace,
               NoLink noLink = NoLink::Refuse);

// Writes all of data to fd; returns 0 or an errno value.
int writeAll(int fd, std::string_view data);
// Writes what is left to read from in to out; returns 0 or an errno value.
int copyAll(int in, int out);

// How writeBeside makes its file and puts it in place.
struct Beside {
    // The temporary, where it needs a name: "<target's folder>/<prefix>XXXXXX", mode 0600.
    std::string_view prefix = {};
    bool replace = true;  // over an existing target; otherwise that fails with EEXIST
    bool sync = true;     // flushed to disk before it takes the target's name, the folder after
    NoLink noLink = NoLink::Refuse;
    // Puts the temporary in place instead of renameInto (for a caller's own file-system calls).
    std::function<int(const std::string& temp, const std::string& target)> place = {};
    // See Pending::Placing.
    bool vouched = false;
};

// Writes a file beside target and puts it into place, so target is never seen cut short: makes
// a Pending file (mode 0600), lets write fill the open descriptor (it returns 0 or an errno
// value), and places it onto target (flushed first and the folder after, when asked). Any
// failure removes the file and leaves target as it was. Returns 0 or the first errno value.
int writeBeside(const std::string& target, const Beside& how, const std::function<int(int fd)>& write);

// The name a temporary has where it needs one: prefix, a number of random characters from
// letters, suffix. A clean-up never goes by it: a user's file may have such a name too.
struct TempName {
    std::string_view prefix = {};
    std::size_t random = 6;
    std::string_view letters = {};
    std::string_view suffix = {};
};
bool isTempName(std::string_view leaf, const TempName& name);
// A leaf after TempName with new random characters, for a temporary made where no file can
// be made exclusively here (on a server).
std::string newTempLeaf(const TempName& name);

// A new file that takes its name in its folder only once it is complete. Where the file
// system has unnamed files it has no name until then, so a writer that dies leaves nothing.
// Elsewhere it is made under a temporary name after TempName, and the user's journal of
// temporaries records it: the name before the file can exist, then what the file is (host,
// process, folder, name, device, inode, birth time, file handle); a later clean-up of the
// folder (removeRecorded) removes it once that process is gone. No lock is involved, so a file
// system without locks changes nothing.
class Pending {
public:
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    Pending(Pending&& other) noexcept;
    Pending& operator=(Pending&& other) noexcept;
    ~Pending();  // discards what was not placed

    // Makes the file in folder with mode (under the umask). 0 or an errno value.
    int create(const std::string& folder, const TempName& name, unsigned mode = 0666);
    int fd() const { return fd_; }
    // The temporary name while it has one, else "".
    const std::string& path() const { return path_; }

    // Flushes the data to disk. 0 or an errno value.
    int flush();

    struct Placing {
        bool replace = true;  // over an existing target; otherwise that fails with EEXIST
        bool sync = true;     // data on disk before the name appears, the folder after it
        NoLink noLink = NoLink::Refuse;
        // Puts a named temporary in place instead of renameInto.
        std::function<int(const std::string& temp, const std::string& target)> place = {};
        // An unnamed file that needs a name for a moment (to go over target) takes one after
        // its prefix (TempName's, with no suffix) that tells its maker and what file it is,
        // which the folder's standing record in the journal vouches for, instead of a record of
        // its own: none is written and flushed per file. A clean-up removes a file under such a
        // name once its maker is gone, only while it is the file the name tells.
        bool vouched = false;
    };
    // Gives the file the name target (in the folder it was made in) and closes it. Any
    // failure removes the file and leaves target as it was. 0 or an errno value.
    int place(const std::string& target, const Placing& how);
    int place(const std::string& target, bool replace) {
        return place(target, Placing{.replace = replace});
    }
    // Removes the file (a name it has too) and closes it: 0, or the errno value of a name
    // that could not be removed.
    int discard();

private:
    // Links an unnamed file under a new recorded (or vouched) temporary name.
    int name(bool vouched);
    void close();

    int fd_ = -1;
    std::string folder_, path_, record_;
    std::string prefix_, letters_, suffix_;
    std::size_t random_ = 0;
};

// Removes from folder the temporaries that Pending recorded there and whose writers are gone,
// each only while its name still leads to the recorded file, and those under vouched names (see
// Placing::vouched) whose writers are gone; removed is told each one's name.
// No other file, whatever its name, is ever removed: where the file system has neither birth
// times nor file handles, a later file may take the recorded one's inode, so such a leftover
// stays. A file recorded by name alone (its writer died right after making it) goes only while
// it is still empty and untouched since it was made, within seconds of the record. Reads only
// the records of this folder. Returns how many went.
int removeRecorded(const std::string& folder,
                   const std::function<void(const std::string& leaf)>& removed = {});

// Names the suite makes elsewhere (on a server) that it may leave behind there, where no file of
// this machine stands for them: each is recorded in the journal of temporaries before it is made,
// under its site (which server) with what the caller needs to find it again (never a secret), and
// the record is dropped once the name is gone. A later start at that site reads what is left.
struct SiteRecord {
    std::string path;  // the record's file, for dropElsewhere
    std::string data;  // as recorded; of a damaged one, what survives of it (maybe nothing)
    // It does not read whole (cut short, bytes lost or changed, over the bound a reader takes):
    // damaged after it was written, as none is written but whole. Never dropped unread: set it
    // aside (setRecordAside).
    bool damaged = false;
};
// Records data for site in a new file of the journal, exclusively with mode 0600 (its folders
// 0700): written under its writer's name, flushed, and only then given its record's name, with
// its folder flushed after (and so the names of the copies made there before it). A record under
// its name is always whole; a writer killed before leaves its own leftover, which goes once that
// writer is gone. The record's path, or "" with errno set when the journal cannot be had or the
// record could not be written whole.
std::string recordElsewhere(const std::string& site, const std::string& data);
// Drops a record ("" does nothing).
void dropElsewhere(const std::string& recordPath);
// The records of site that this process made or whose makers are gone, by their paths; those of
// another process still at work (which may be using its names) are left to it. A damaged one is
// among them, marked, unless its maker is known to be at work; so is anything under a record's name
// that is no file (a folder, a link, a FIFO), which is damage too.
std::vector<SiteRecord> recordedElsewhere(const std::string& site);

// Copies on the PC of what such a name held or was sent, which may be the only whole copy of a
// program until a start at the site settles it: kept in the journal beside the site's records, not
// in a temporary folder that a reboot clears. A record names a copy while its data holds the
// copy's name (its path, or its leaf alone). A record names only copies that its own maker (the
// process that wrote it) made, and each journal file's name tells its maker. recordedElsewhere
// removes from the site's folder a copy that no record of the journal names (one set aside, damaged
// or still being written too) only where its maker, told by the copy's name, is gone, or cannot be
// judged (another host, boot or pid namespace) and the copy is 30 days old; and none of a maker's
// while anything of that maker's in the site's folder that may be a record (a record's name, one set
// aside, a writer's) does not read whole, nor any while such a thing's name tells no maker.
//
// What a copy holds, as its own name tells (so that it can be told where its record cannot).
enum class CopyOf {
    Unsaid,  // a name of an earlier form, which does not say
    Older,   // what a name held before the suite changed it
    Sent,    // what the suite sent
};
// Creates a new copy of what in site's folder of the journal, exclusively with mode 0600 (the
// folders 0700), its name telling what it holds: its descriptor, path set to it; or -1 with errno
// set and path the folder that could not be used (also a journal folder that is a link or open to
// others).
int createSiteCopy(const std::string& site, CopyOf what, std::string& path);
// What a copy's name (a kept one's too) tells it holds.
CopyOf copyOf(const std::string& path);
// Whether two journal files' names (paths or leaves) were made by the same process.
bool sameMaker(const std::string& a, const std::string& b);
// What a file of a site's folder of the journal is, told by its name alone, one strict reading for
// all: no name is taken for another kind's. Most are named after their makers, "<pid>-<start>-
// <place>-<random>" (the place a hash of host, boot and pid namespace; 16 hex digits at random),
// and what follows tells the kind.
enum class SiteFile {
    Other,          // none of the journal's
    Record,         // "<maker><random>.rec"
    RecordWriting,  // a record while its writer writes it: ".rec-new"
    RecordAside,    // a record set aside: ".unread", or ".<n>.unread" where that was taken
    Copy,           // ".copy", ".older.copy", ".sent.copy"
    KeptCopy,       // a copy the user was told of: ".kept", ".older.kept", ".sent.kept"
    Note,           // a site's note: "<hash of the site, 16 hex digits>.note"
    NoteWriting,    // a note while its writer writes it: ".note-new"
    Untold,         // what a start did not tell: ".untold"
    UntoldWriting,  // one while its writer writes it: ".untold-new"
    UntoldAside,    // one that did not read, set aside: ".untold-unread", or ".<n>.untold-unread"
};
struct SiteFileName {
    SiteFile kind = SiteFile::Other;
    // In its kind's own form. What may be a record (a record, one set aside, a writer's) is taken
    // whatever became of its name: by the longest suffix of any kind it ends in, where that is one
    // of these.
    bool own = false;
    // "<pid>-<start>-<place>-" where the name tells one; else "".
    std::string maker;
    CopyOf holds = CopyOf::Unsaid;  // of a copy, a kept one too
};
SiteFileName siteFileName(std::string_view leaf);
// What a path a record names is, as a copy of site's folder of the journal. The copy is found by
// the path's leaf in the site's folder as it is now, whatever folder the path spells (the journal
// may have moved since the record was written); only where the folder holds no such leaf does the
// path itself count.
enum class SiteCopy {
    Foreign,     // no copy of that folder: another form of name (a kept one too), or a name the
                 // folder does not hold while another site's folder of the journal, or the path
                 // itself, does
    Missing,     // a copy's name, and nothing under it there nor at the path
    NotPlain,    // no plain file of the user's own linked once: a link, a folder, a FIFO, a file
                 // of another user's or linked elsewhere too
    Unreadable,  // the user's own plain file linked once, which cannot be opened for reading
    Plain,       // the user's own plain file linked once
};
// Opens a copy for reading where it is Plain, never following a link or waiting on a FIFO: its
// descriptor (closed by the caller), else -1; state tells what the path names.
int openSiteCopy(const std::string& site, const std::string& path, SiteCopy& state);
SiteCopy siteCopyState(const std::string& site, const std::string& path);
// Renames a copy of site's folder (found as openSiteCopy finds it), in that folder, out of every
// clean-up's reach (for a copy the user is told of): its new path in the folder as it is now, or
// "" with errno set (EINVAL for a path that names no copy of this site's, ENOENT for nothing).
std::string keepSiteCopy(const std::string& site, const std::string& path);
// Removes a copy of site's folder (found as openSiteCopy finds it): only the user's own plain
// file there. 0 or an errno value (EINVAL for a path that names no copy).
int removeSiteCopy(const std::string& site, const std::string& path);

// Sets aside a record of site that the client cannot use, a damaged one too, and whatever else
// lies under a record's name (a folder, a link, a FIFO: never followed or opened), as recordPath
// names it (as recordedElsewhere gave it, found by its leaf in the site's folder). First it renames,
// in the site's own folder only, the copies its text names (by their names as they are recorded or
// as they read) out of every clean-up's reach, as keepSiteCopy does; for one that does not read
// whole also every other copy of that folder its maker made (told by the record's name, and by its
// text as far as that reads), which it may have named (and lists the kept ones there). Only then is
// the record renamed in its folder to a free set-aside name, so that no reader of records takes it
// again and no clean-up removes it: another process reading the records meanwhile sees the record,
// never its copies unkept. A copy that another whole record names stays as it is, for that record's
// settling; so does a copy of another site's folder, which the record set aside still names, so that
// no clean-up removes it either. keptCopies is set to where the copies it names lie now (the other
// folder's too, where no whole record names them). Returns the record's new path, or "" with errno
// set when it could not be set aside (EINVAL for a path that names no record of this site's, ENOENT
// where nothing is under its name any more: another process set it aside); it is then still a
// record as it was, and the copies already kept stay kept.
std::string setRecordAside(const std::string& site, const std::string& recordPath,
                           std::vector<std::string>& keptCopies);
// The same for each of many records of site, as one start sets them aside after reading them: the
// journal's site folders are read once, at the first, not once per record. A start's own, for the
// records it read before: each record's copies were made before it, and so before that reading;
// the record's own text is read again at its set-aside. A copy its maker made later is not kept,
// but no clean-up removes it while a record of that maker that does not read whole lies there.
class RecordsAside {
public:
    explicit RecordsAside(std::string site);
    ~RecordsAside();
    RecordsAside(const RecordsAside&) = delete;
    RecordsAside& operator=(const RecordsAside&) = delete;

    std::string setAside(const std::string& recordPath, std::vector<std::string>& keptCopies);

    struct Seen;  // the journal's own

private:
    std::string site_;
    std::unique_ptr<Seen> seen_;
};

// The most a site's note holds.
inline constexpr std::size_t kMostSiteNoteBytes = 256 * 1024;
// What a site taught the client (a text of its own, at most kMostSiteNoteBytes): one note per site
// in the site's folder of the journal, replaced whole (written beside, flushed, renamed into
// place, the folder flushed; mode 0600), so that with several writers at once the last whole one
// wins and a reader never sees a note cut or mixed; no lock is taken. It is no record, and no
// clean-up removes it. keepSiteNote returns false with errno set where it could not be kept.
bool keepSiteNote(const std::string& site, const std::string& note);
// The site's note: true with it only where one of this very site's is there and can be read.
bool siteNote(const std::string& site, std::string& note);

// What a start had to tell the user of a site, kept until the user has read it: a program that
// ends under its box (killed, stopped, the machine restarting) leaves it to the next start at that
// site. One file per text in the site's folder of the journal, held by one process at a time: its
// name tells that process, and so does the file (files of an earlier form do not); written whole
// (beside, flushed, given its name, the folder flushed; mode 0600); no clean-up removes it.
inline constexpr std::size_t kMostUntoldBytes = 4 * 1024 * 1024;
struct Untold {
    std::string path;      // for dropUntold; of a damaged one, where it lies now
    std::string text;      // of a whole one
    bool damaged = false;  // under its name but not whole (written whole, so damage): set aside
};
// Keeps text (at most kMostUntoldBytes) for site, held by this process: its path, or "" with errno
// set.
std::string keepUntold(const std::string& site, const std::string& text);
// The kept texts of site that this process holds or whose holders are gone, the oldest kept first.
// Each one of a holder gone is taken for this process first: renamed (only the file read) to a name
// of this process's own, so that of starts at once one takes it and the others leave it to that one,
// and then rewritten there with this process as its holder, so that a start of another boot or pid
// namespace judges this one. A holder is judged by the file's name where that is of this host, boot
// and pid namespace; else by the holder the file holds, where that is the one its name tells; else
// it cannot be (another host's, another pid namespace's, or one of the earlier form of another boot's)
// and the file is left alone. One that cannot be taken (its folder cannot be written) comes under
// its own name. One that does not read whole (anything under such a name but the user's own plain
// file of this site's, whole) is set aside where no reader takes it again, by one start, and comes
// marked.
std::vector<Untold> untoldOf(const std::string& site);
// Drops a kept text once the user has read it ("" does nothing).
void dropUntold(const std::string& path);

// The journal's folder, as a box names it for the user to mend (it may not exist); "" where no
// home folder can be had.
std::string journalFolder();

// Where the journal of temporaries tells that it cannot be used (once, one line; standard
// error when none is set). Setting it tells again.
void setJournalLog(std::function<void(const std::string& line)> log);

// For tests: whether Pending may make unnamed files (on by default), so the named road can be
// tried on a file system that has them.
void allowUnnamed(bool on);

// Writes the contents to a temporary file beside path (named "." + the file's name + "."
// and six characters, or, where it is unnamed until then, a vouched name after that prefix),
// flushes it to disk and renames it over path. The file gets the given mode. Returns 0 or an
// errno value.
int replaceFile(const std::string& path, std::string_view contents, unsigned mode = 0600);

// What a replacement keeps of the file it replaces.
struct Keep {
    unsigned mode = 0600;
    bool owner = false;  // also its owner and group, as far as the caller may give them
    uid_t uid = 0;
    gid_t gid = 0;
};
int replaceFile(const std::string& path, std::string_view contents, const Keep& keep);

// Removes the temporary files that replaceFile left beside path when its writer died
// (removeRecorded on its folder). Returns how many were removed.
int removeStaleTemporaries(const std::string& path);

// The process's file mask, read without changing it: setting it even for a moment would give
// files that other threads create meanwhile the wrong mode. 022 where it cannot be read.
mode_t fileMask();

// Reads a whole file; returns 0 or an errno value.
int readFile(const std::string& path, std::string& contents);
// Reads what is left to read from fd; returns 0 or an errno value.
int readAll(int fd, std::string& contents);

}  // namespace qel::tempfiles
