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

// Processes whose program file can be read (other users' are absent), by ascending id.
// root: empty in the programs (every process of the machine). A test may give a folder:
// then only programs whose file lies below it are listed, so that programs of the same
// name run by anything else on the machine never count.
std::vector<ProcessEntry> list(std::string_view root = {});

// The part after the last '/'.
std::string baseName(std::string_view path);

// First process (by ascending id) whose program file name equals name, ignoring ASCII
// case when asked; 0 when none. excludeSelf passes over the calling process. root as for
// list().
pid_t findByName(std::string_view name, bool ignoreCase, bool excludeSelf, std::string_view root = {});

}  // namespace qel::processes
