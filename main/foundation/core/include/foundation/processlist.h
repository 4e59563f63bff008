#pragma once
// The running processes of this user with their program files, and a search by program
// file name (the text after the last "/", compared ignoring case, extension included).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::foundation {

class ProcessList {
public:
    // root: empty in the programs (all of this user's processes); see processes::list.
    explicit ProcessList(std::string root = {}) : root_(std::move(root)) {}

    struct Entry {
        std::string key;   // "<pid> <path>"
        std::string text;  // pid right-aligned in six characters, ",", path
    };

    // 0 when the search ran; ProcID is set only when another process of that name was
    // found (never the calling process). Otherwise the number of the error that stopped it.
    int32_t FindSameNameProcess(const std::string& ProgName, int32_t& ProcID);
    // The same, counting the calling process too.
    int32_t FindProcess(const std::string& ProgName, int32_t& ProcID);
    // Fills the list; 0, or the number of the error that stopped it.
    int32_t EnumProcWinNT();

    const std::string& pErrorMessage() const { return errorMessage_; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    int32_t find(const std::string& routine, const std::string& ProgName, int32_t& ProcID,
                 bool skipSelf);
    void ClearList() { entries_.clear(); }

    std::string root_;
    std::vector<Entry> entries_;
    std::string errorMessage_;
};

}  // namespace qel::foundation
