#pragma once
// The text viewer's reading without widgets: the first part of a file, block by block up to
// the size limit, decoded as UTF-8 with its line ends made CR LF.
#include <cstdint>
#include <string>

namespace qel::fileops {

inline constexpr int32_t kViewerSizeLimit = 32768;
inline constexpr int32_t kViewerBlock = 256;

// Errors of the viewer's box.
inline constexpr int32_t kErrViewerOpen = 8272;
inline constexpr int32_t kErrViewerRead = 8273;

struct ViewerText {
    int32_t error = 0;      // 0, kErrViewerOpen or kErrViewerRead
    std::string errorText;  // the system's wording of the failure
    std::string text;       // UTF-8 with CR LF line ends
    bool oversize = false;  // the file goes on past what was read
    int64_t bytesRead = 0;
};

// Reads blocks of 256 bytes while at least two blocks remain before the limit (the file's
// length below 32768, else 32768), then blocks of 257 bytes, until the file ends or more than
// the limit was read. A character cut at the end is dropped.
ViewerText Load_TextFile(const std::string& path);

// CRs removed, then every LF made CR LF: CR LF and LF end a line, a lone CR does not.
std::string ConvToCrLf(const std::string& text);

// The text without an incomplete UTF-8 character at its end.
std::string DropCutCharacter(const std::string& text);

}  // namespace qel::fileops
