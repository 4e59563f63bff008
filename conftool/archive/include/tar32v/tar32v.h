#pragma once
// The archiver behind the backup: tar archives (optionally gzip-compressed) driven by
// tar-style command strings, over libarchive.
//
// Commands: an option word, then names, each bare or in double quotes:
//   -c...f ARCHIVE FOLDER     create ARCHIVE from FOLDER ("B" in the options: gzip)
//   -x...f ARCHIVE [NAME...]  extract every entry, or only the named ones
//   -t...f ARCHIVE            list
// Relative names resolve against workDir, never the process's current folder. A name that
// holds a double quote is refused.
//
// Output: the number of entries handled on the first line, then one entry name per line,
// each ended by a line feed, cut to outSize bytes.
//
// Names are the bytes the file system holds: UTF-8 names are stored as UTF-8 whatever the
// locale, a name in no character set is stored raw (marked binary), and both come back as
// they went in.
//
// Create: regular files and folders only (links and special files are left out), names
// relative with "/", owner 0 without names, files 0600, folders 0700; the archive is made
// exclusively with mode 0600. Extract: a first pass refuses the whole archive, before
// anything is written, when an entry has an absolute name or a ".." component, is a link,
// a device or a fifo, or is larger than the size cap; names written with "\" read as "/",
// "." parts ("./BkupRstr/...", the root entry "./") are dropped. Entries named in the
// command are files: a folder of that name is not made. Files are written beside their name
// and renamed into place; no symbolic link is followed.
#include <cstdint>
#include <string>

namespace qel::tar32v {

enum TarError : int32_t {
    kTarOk = 0,
    kTarErrCommand = 0x8010,   // the command cannot be read (bad option, stray quote)
    kTarErrArchive = 0x8011,   // the archive cannot be opened or read
    kTarErrUnsafe = 0x8012,    // an entry would write outside the target or is no file
    kTarErrWrite = 0x8013,     // a file or folder cannot be written
    kTarErrNoEntry = 0x8014,   // a named entry is not in the archive
    kTarErrTooLarge = 0x8015,  // an entry is larger than the size cap
    kTarErrSource = 0x8016,    // the folder to archive cannot be read
};

int32_t Tar(const std::string& workDir, const std::string& command, char* out, int32_t outSize);
// Our own version number (shown as "d.dd").
int16_t TarGetVersion();
// Entries in the archive, or -1 when it cannot be read.
int32_t TarGetFileCount(const std::string& path);

// The largest entry an extract writes (8 MiB unless changed).
void setEntrySizeCap(uint64_t bytes);
uint64_t entrySizeCap();

// The text of a TarError.
std::string errorText(int32_t code);
// What the last failed call of this thread stumbled on: the entry or file and, where there
// is one, the system's reason; empty when the command itself could not be read.
std::string lastErrorDetail();

// The file name of the archive library in use (for the component version list).
std::string libraryFileName();

}  // namespace qel::tar32v
