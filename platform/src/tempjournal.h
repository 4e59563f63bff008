#pragma once
// The user's record of the named temporaries the suite makes: one small file per temporary in
// a private state folder. A clean-up removes a temporary only when its record says this host
// made it, the process that made it is gone, and the file still is the one recorded (folder,
// name, device, inode, birth time, one link). No file the suite did not make can meet that.
#include <functional>
#include <string>
#include <sys/types.h>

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
};

// Reads the identity of the file behind fd (in the folder behind dirFd). 0 or an errno value.
int identify(int dirFd, int fd, Identity& id);

// Writes a record of leaf in the folder; returns the record's path, or "" when the journal
// cannot be had (the temporary is then simply not recorded).
std::string record(const Identity& id, const std::string& leaf);

// Drops a record ("" does nothing).
void drop(const std::string& recordPath);

// Removes the recorded temporaries of the folder behind dirFd whose makers are gone, and
// drops their records (also those whose file is gone or is no longer the one recorded).
// removed is told each removed file's name. Returns how many files went.
int removeRecorded(int dirFd, const std::function<void(const std::string& leaf)>& removed);

// The journal's folder ($XDG_STATE_HOME, else ~/.local/state, then Varda/Qelport/temporaries).
std::string folder();

}  // namespace qel::tempfiles::journal
