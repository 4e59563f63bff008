#pragma once
// One named text log of a program, over the log library (libQelLogLib.so, bound by name at
// its first call). Multi-line texts become one line: each CR LF pair is replaced by
// ReplaceLf. The library itself writes every call as exactly one line.
#include <cstdint>
#include <optional>
#include <string>

namespace qel::foundation {

class LogLib {
public:
    // What replaces a CR LF pair: backslash and "n".
    std::string ReplaceLf = "\\n";

    // 0 when the log at LogPath is open; otherwise the library's code.
    int32_t OpenLog(const std::string& LogPath);

    // Writes one line under machine number McnNo; returns the library's result. A missing
    // library or export throws RtError.
    int32_t WriteLog(int32_t McnNo, const std::string& msg,
                     std::optional<int32_t> optSClass = std::nullopt);

    void CloseLog();

    int32_t handle() const { return handle_; }
    // The path OpenLog was given last ("" before).
    const std::string& path() const { return path_; }

    // The text WriteLog hands to the library for msg.
    std::string lineText(const std::string& msg) const;

private:
    int32_t handle_ = 0;
    std::string path_;
};

}  // namespace qel::foundation
