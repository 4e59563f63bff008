#pragma once
// The running processes of this user, from /proc.
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qel::processes {

struct ProcessEntry {
    pid_t pid = 0;
    std::string exe;  // full path of the program file
};

// This user's processes (real user id the caller's) whose program file can be read, by
// ascending id; other users' never count, not even for root. root: empty in the programs
// (every such process of the machine). A test may give a folder: then only programs whose
// file lies below it are listed, so that programs of the same name run by anything else on
// the machine never count. procFolder: where the kernel's process table is, "/proc" but in
// tests.
std::vector<ProcessEntry> list(std::string_view root = {}, std::string_view procFolder = "/proc");

// The real user id from a process's status text (its "Uid:" line); false when it has none.
bool realUidFromStatus(std::string_view status, uid_t& uid);

// This user's id as the parent user namespace knows it: getuid() outside any user
// namespace of its own, else its mapping one level up (from /proc/self/uid_map). Names
// that must be one user's in every namespace he starts use it.
uid_t outerUserId();
// Whether this process runs inside a user namespace (its id map is not every id onto itself).
bool inUserNamespace();

// The part after the last '/'.
std::string baseName(std::string_view path);

// First process (by ascending id) whose program file name equals name, ignoring ASCII
// case when asked; 0 when none. excludeSelf passes over the calling process. root as for
// list().
pid_t findByName(std::string_view name, bool ignoreCase, bool excludeSelf, std::string_view root = {});

}  // namespace qel::processes
