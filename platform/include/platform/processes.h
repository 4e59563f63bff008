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
std::vector<ProcessEntry> list();

// The part after the last '/'.
std::string baseName(std::string_view path);

// First process (by ascending id) whose program file name equals name, ignoring ASCII
// case when asked; 0 when none. excludeSelf passes over the calling process.
pid_t findByName(std::string_view name, bool ignoreCase, bool excludeSelf);

}  // namespace qel::processes
