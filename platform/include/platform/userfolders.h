#pragma once
// The user's private folder in which every start of his meets, whatever its environment and
// its namespaces, and the folder of a process's temporary files.
#include <string>
#include <vector>

namespace qel::userfolders {

// Where the machine keeps the users' runtime folders and its shared temporary folder. The
// programs use the machine's; a test gives folders of its own.
struct Roots {
    std::string runtime = "/run/user";  // "<runtime>/<uid>": each user's, made at his login
    std::string temporary = "/tmp";
};
// The two below root standing for "/" ("run/user" and "tmp"); the machine's for an empty root.
Roots rootsBelow(const std::string& root);

struct Found {
    std::string path;  // the folder (the user's, mode 0700, no link); empty when none can be had
    // Why a folder on the way was refused, or none could be had, for a log; empty when
    // nothing was refused (a missing runtime folder is no refusal).
    std::string why;
};

// The folder where this user's starts meet: "qelport-<uid>" in his runtime folder
// "<runtime>/<uid>" when that is his own (a folder, no link, closed to others), else
// "<temporary>/qelport-<uid>". <uid> is the user's id on the machine, never one the
// environment names. Inside a user namespace, the runtime folder that shows as this user's
// tells it (the machine named it after his id); without one the id one namespace up stands
// in, unless the owner of "/" shows that it is not the machine's (two namespaces deep): then
// no folder is had.
Found meetingFolder(const Roots& roots = {});

struct Meeting {
    std::vector<std::string> paths;  // the runtime folder's first, where each can be had
    std::string why;                 // as Found's
};

// Each of those folders that can be had, the one below the temporary root as well when the
// runtime folder's can be had: the runtime folder may come (his login) or be made anew (a
// logout and a login) between two of his starts, and a start that looks in each of them still
// meets every other.
Meeting meetingFolders(const Roots& roots = {});

// The folder of this process's temporary files: "qelport-<uid>" below $TMPDIR (or the
// temporary root), else the meeting folder, else a new folder of this process's own below
// $TMPDIR (or the temporary root), which nobody can have made first. Empty only when none of
// them can be had.
Found temporaryFolder(const Roots& roots = {});

}  // namespace qel::userfolders
