#pragma once
// The user's record of the named temporaries the suite makes: one small file per temporary in
// a private state folder, kept apart by the folder the temporary is in, so that a clean-up
// reads only its own folder's records. A clean-up removes a temporary only when its record
// says this host made it, the process that made it is gone, and the file still is the one
// recorded (folder, name, device, inode, and a birth time or a file handle, one link). No file
// the suite did not make can meet that.
#include "platform/tempfiles.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <time.h>
#include <vector>

namespace qel::tempfiles::journal {

// What a record names: the file by its identity within the folder of that identity.
struct Identity {
    dev_t folderDev = 0;
    ino_t folderIno = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    bool hasBirth = false;
    long long birthSec = 0;
    long birthNsec = 0;
    // "<type>:<hex>" from the file system, which never gives a later file the same one; ""
    // where it gives none.
    std::string handle;
};

// Reads the identity of the folder behind dirFd into id. 0 or an errno value.
int identifyFolder(int dirFd, Identity& id);
// Reads the identity of the file behind fd (in the folder behind dirFd). 0 or an errno value.
int identify(int dirFd, int fd, Identity& id);

// Records leaf in the folder of id before the file exists (only the folder's part of id is
// used), with the time it was recorded: the file made right after it under that name is
// recognised by that time while it is still untouched. Returns the record's path, or "" when
// the journal cannot be had (the temporary is then simply not recorded).
std::string recordName(const Identity& folder, const std::string& leaf);
// Records the file of id under leaf; the same return.
std::string record(const Identity& id, const std::string& leaf);

// Drops a record ("" does nothing).
void drop(const std::string& recordPath);

// A name for the file of id in its folder, there only for a moment (before it is renamed over
// another), that needs no record of its own: prefix, then its maker as the journal's own files
// name theirs, whose last part is a tag of what the file is (its folder's and its own identity,
// prefix and maker). The folder's standing record for prefix, written the first time (whole, as
// a record is), vouches for every such name there, and a clean-up judges the file by its name
// and identity. "" where that cannot be had: no standing record, a file system that cannot tell
// a later file under the name from this one, a name too long.
std::string vouchedName(const Identity& id, const std::string& prefix);

// Removes the recorded temporaries of the folder behind dirFd whose makers are gone, and
// drops their records (also those whose file is gone or is no longer the one recorded); also
// the temporaries under names the folder's standing records vouch for whose makers are gone
// (a standing record that does not read whole is set aside). Only the file judged goes: it is
// moved to a name of the clean-up's own first and looked at there, and another file met there is
// put back. removed is told each removed file's name. Returns how many files went. Also moves the
// records of the journal's first layout into their folders' places, and now and then drops
// the long-stale records of one share of the other folders.
int removeRecorded(int dirFd, const std::function<void(const std::string& leaf)>& removed);

// Names made elsewhere (see tempfiles::recordElsewhere).
std::string recordAt(const std::string& site, const std::string& data);
std::vector<SiteRecord> recordsAt(const std::string& site);
// Copies beside a site's records (see tempfiles::createSiteCopy).
int createCopyAt(const std::string& site, CopyOf what, std::string& path);
int openCopyAt(const std::string& site, const std::string& path, SiteCopy& state);
std::string keepCopyAt(const std::string& site, const std::string& path);
int removeCopyAt(const std::string& site, const std::string& path);
// A record set aside with its copies (see tempfiles::setRecordAside).
// seen: what the site folders held at the first set-aside of a start (read there when empty).
std::string setAsideAt(const std::string& site, const std::string& recordPath,
                       std::vector<std::string>& keptCopies, std::unique_ptr<RecordsAside::Seen>& seen);
// What a site taught (see tempfiles::keepSiteNote).
bool keepNoteAt(const std::string& site, const std::string& note);
bool noteAt(const std::string& site, std::string& note);

// What a start has not told yet (see tempfiles::keepUntold).
std::string keepUntoldAt(const std::string& site, const std::string& text);
std::vector<Untold> untoldAt(const std::string& site);
void dropUntoldAt(const std::string& path);

// The journal's folder ($XDG_STATE_HOME, else ~/.local/state, then Varda/Qelport/temporaries).
std::string folder();

// Where the journal's notices go (one line each); null: standard error. A journal folder that
// cannot be used is told once; setting the log tells it again.
void setLog(std::function<void(const std::string& line)> log);

}  // namespace qel::tempfiles::journal
