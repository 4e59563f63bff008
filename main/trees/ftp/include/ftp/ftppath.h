#pragma once
// Server paths as the session sends them: absolute, checked for line breaks, and
// percent-encoded into URLs.
#include <string>
#include <string_view>

namespace qel::ftp {

// True when text holds CR, LF or NUL: it cannot go on the control connection.
bool hasLineBreak(std::string_view text);

// path joined to folder unless it is absolute already ("" gives the folder).
std::string absolutePath(const std::string& folder, const std::string& path);

// The URL path of an absolute server path: every byte but letters, digits, "-._~" and "/"
// percent-encoded, so the leading "/" comes out as "%2F".
std::string encodeUrlPath(std::string_view path);

// The text of a "257" reply's quoted path: the quotes removed, doubled quotes undone.
// Empty when the reply holds no quoted path.
std::string quotedPath(std::string_view reply);

}  // namespace qel::ftp
