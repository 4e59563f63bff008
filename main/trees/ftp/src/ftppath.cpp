/*
 * Prepares paths for FTP commands and transfer URLs, and reads the folder name out of a quoted
 * reply.
 */
#include "ftp/ftppath.h"

namespace qel::ftp {

bool hasLineBreak(std::string_view text) {
    // The length is given because the view would otherwise end before the NUL, which would also
    // cut short a command passed on as a C string.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string absolutePath(const std::string& folder, const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    if (path.empty()) return folder;
    if (folder.empty()) return "/" + path;
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

std::string encodeUrlPath(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() + 8);
    bool first = true;
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        // The first slash is escaped to keep the path absolute after the URL's own slash: "/pub/a
        // b" becomes "%2Fpub/a%20b".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || (c == '/' && !first);
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        first = false;
    }
    return out;
}

std::string quotedPath(std::string_view reply) {
    std::size_t open = reply.find('"');
    if (open == std::string_view::npos) return {};
    std::string out;
    for (std::size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            out += reply[i];
            continue;
        }
        // A doubled quote stands for one quote in the name: "/a""b" yields /a"b.
        if (i + 1 < reply.size() && reply[i + 1] == '"') {
            out += '"';
            ++i;
            continue;
        }
        return out;
    }
    return {};  // no closing quote
}

}  // namespace qel::ftp
