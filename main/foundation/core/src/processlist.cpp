/*
 * Lists the running processes and finds one by program name. Both public searches share find,
 * which rebuilds the list on each call and then takes the first entry whose name matches, ignoring
 * case. Exceptions are turned into an error number and a stored message, so callers check the
 * return value.
 */
#include "foundation/processlist.h"

#include "foundation/rterror.h"
#include "platform/processes.h"
#include "platform/textutil.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

namespace qel::foundation {
namespace {

int32_t errorNumber(const std::exception& e) {
    if (auto* rt = dynamic_cast<const RtError*>(&e)) return rt->number;
    return kErrInvalidArgument;
}

}  // namespace

int32_t ProcessList::EnumProcWinNT() {
    errorMessage_.clear();
    try {
        for (const processes::ProcessEntry& p : processes::list(root_)) {
            char id[32];
            // Padded to six places, so 42 becomes "    42"; find trims the blanks before reading
            // the number back.
            std::snprintf(id, sizeof id, "%6d", static_cast<int>(p.pid));
            entries_.push_back({std::to_string(p.pid) + " " + p.exe, std::string(id) + "," + p.exe});
        }
        return 0;
    } catch (const std::exception& e) {
        errorMessage_ = "EnumProcWinNT\r\n,Err=" + std::string(e.what());
        return errorNumber(e);
    }
}

// Finding nothing also returns 0 and leaves ProcID untouched, so the caller must set it beforehand
// to tell the cases apart.
int32_t ProcessList::find(const std::string& routine, const std::string& ProgName,
                          int32_t& ProcID, bool skipSelf) {
    try {
        const pid_t self = ::getpid();
        // EnumProcWinNT appends to the entries, so without this the old ones would be searched
        // first.
        ClearList();
        if (int32_t rc = EnumProcWinNT()) return rc;
        for (const Entry& e : entries_) {
            std::string name = processes::baseName(e.text);
            if (!text::equalsIgnoreCase(name, ProgName)) continue;
            std::string idText(text::trim(e.text.substr(0, e.text.find(','))));
            int32_t id = static_cast<int32_t>(std::stol(idText));
            if (skipSelf && id == self) continue;
            ProcID = id;
            return 0;
        }
        return 0;
    } catch (const std::exception& e) {
        errorMessage_ = routine + "(" + ProgName + ")\r\n" + e.what();
        return errorNumber(e);
    }
}

int32_t ProcessList::FindSameNameProcess(const std::string& ProgName, int32_t& ProcID) {
    return find("FindSameNameProcess", ProgName, ProcID, true);
}

int32_t ProcessList::FindProcess(const std::string& ProgName, int32_t& ProcID) {
    return find("FindProcess", ProgName, ProcID, false);
}

}  // namespace qel::foundation
