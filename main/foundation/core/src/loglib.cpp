/*
 * Passes log calls on to a shared library whose functions are looked up by name, once each, on the
 * first call that needs them. OpenLog fills in the handle that WriteLog and CloseLog hand back to
 * the library, so it has to come first.
 */
#include "foundation/loglib.h"

#include "foundation/dynlib.h"
#include "foundation/rterror.h"

#include <limits>

namespace qel::foundation {
namespace {

using OpenLogFn = int32_t (*)(const char*, int32_t*);
using WriteLogFn = int32_t (*)(int16_t, int32_t, int32_t, int32_t, const char*);
using CloseLogFn = int32_t (*)(int32_t);

DynamicLibrary& logLibrary() {
    static DynamicLibrary lib("libQelLogLib.so");
    return lib;
}

template <typename Fn>
Fn bind(const char* name) {
    return reinterpret_cast<Fn>(logLibrary().symbol(name));
}

}  // namespace

int32_t LogLib::OpenLog(const std::string& LogPath) {
    static OpenLogFn fn = bind<OpenLogFn>("OpenLog");
    path_ = LogPath;
    return fn(LogPath.c_str(), &handle_);
}

// A message without a CR LF pair comes back unchanged. Otherwise each pair becomes ReplaceLf and
// one ReplaceLf at the end is cut: with "|", the text "a\r\nb\r\n" turns into "a|b|" and then
// "a|b".
std::string LogLib::lineText(const std::string& msg) const {
    if (ReplaceLf.empty() || msg.find("\r\n") == std::string::npos) return msg;
    std::string out;
    out.reserve(msg.size());
    for (std::size_t i = 0; i < msg.size(); ++i) {
        if (msg[i] == '\r' && i + 1 < msg.size() && msg[i + 1] == '\n') {
            out += ReplaceLf;
            ++i;
        } else {
            out += msg[i];
        }
    }
    if (out.size() >= ReplaceLf.size() &&
        out.compare(out.size() - ReplaceLf.size(), ReplaceLf.size(), ReplaceLf) == 0)
        out.resize(out.size() - ReplaceLf.size());
    return out;
}

int32_t LogLib::WriteLog(int32_t McnNo, const std::string& msg, std::optional<int32_t> optSClass) {
    static WriteLogFn fn = bind<WriteLogFn>("WriteLog");
    // The library takes the handle as 16 bits, so a wider value throws here instead of being cut
    // by the cast below.
    if (handle_ < std::numeric_limits<int16_t>::min() || handle_ > std::numeric_limits<int16_t>::max())
        throw makeRtError(kErrOverflow);
    std::string text = lineText(msg);
    return fn(static_cast<int16_t>(handle_), McnNo, 1, optSClass.value_or(0), text.c_str());
}

void LogLib::CloseLog() {
    static CloseLogFn fn = bind<CloseLogFn>("CloseLog");
    fn(handle_);
}

}  // namespace qel::foundation
