/*
 * Splits a command line at a delimiter into trimmed parts and looks up key and value pairs among
 * them. Initialize sets the delimiter, connector and compare mode, Parse then fills parts_ and
 * count_, and Value searches those parts in order.
 */
#include "foundation/cmdlineopt.h"

#include "platform/textutil.h"

namespace qel::foundation {

int32_t CmdLineOpt::Initialize() {
    Delmiter = "/";
    KeyValConnecter = "=";
    KeyCompareMode = 1;
    return 0;
}

int16_t CmdLineOpt::Parse(const std::string& strCmdLine) {
    int16_t count = 0;
    // An empty delimiter would match everywhere and never advance.
    if (!Delmiter.empty()) {
        std::string rest = strCmdLine;
        // Text before the first delimiter is dropped: "x /A=1 /B" yields "A=1" and "B". An empty
        // part still takes a place.
        for (std::size_t pos; (pos = rest.find(Delmiter)) != std::string::npos;) {
            std::string after = rest.substr(pos + Delmiter.size());
            std::size_t next = after.find(Delmiter);
            std::string part = next == std::string::npos ? after : after.substr(0, next);
            // Options beyond the room for them are ignored.
            if (count == kMaxParts) break;
            parts_[static_cast<std::size_t>(count++)] = std::string(text::trim(part));
            rest = std::move(after);
        }
    }
    count_ = count;
    return count;
}

std::size_t CmdLineOpt::findIn(const std::string& text, const std::string& what) const {
    if (KeyCompareMode == 0) return text.find(what);
    return text::asciiLower(text).find(text::asciiLower(what));
}

bool CmdLineOpt::equalKeys(const std::string& a, const std::string& b) const {
    return KeyCompareMode == 0 ? a == b : text::equalsIgnoreCase(a, b);
}

bool CmdLineOpt::Value(const std::string& strKey, std::string& strVal) const {
    strVal.clear();
    for (int i = 0; i < count_; ++i) {
        const std::string& part = parts_[static_cast<std::size_t>(i)];
        if (findIn(part, strKey) == std::string::npos) continue;
        // The key was found inside a part of the same length, so the part is the bare key: found,
        // with an empty value.
        if (part.size() == strKey.size()) return true;
        std::size_t conn = findIn(part, KeyValConnecter);
        if (conn == std::string::npos) continue;
        // The key must match everything before the connector: for "NO=12" the key "no" gives "12"
        // in mode 1, while "N" passes the first search and fails here.
        if (equalKeys(part.substr(0, conn), strKey)) {
            strVal = part.substr(conn + KeyValConnecter.size());
            return true;
        }
    }
    return false;
}

std::string CmdLineOpt::commandLineFromArgs(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i] ? argv[i] : "";
    }
    return line;
}

}  // namespace qel::foundation
