/*
 * Turns the program's arguments into fields of the context. Arguments are read left to right as
 * pairs of option name and value, and a last argument without a marker is the target, optionally
 * followed by a semicolon and the access code. Each value goes through a strict number parser with
 * the range of its field, and one that fails leaves the field as it was. Order matters, since
 * later options overwrite earlier ones and the language options affect each other.
 */
#include "ethdiag/cmdline.h"

#include "ethdiag/probecontext.h"

#include "foundation/resource.h"
#include "platform/textutil.h"

#include <array>
#include <charconv>
#include <limits>
#include <string_view>

namespace qel::ethdiag {

namespace {

// The names that consume a value. A name missing here ends the reading before takeOption is
// reached.
constexpr std::array<std::string_view, 12> kOptions = {
    "PING_N",   "TCP_PORT", "UDP_PORT", "NOXLIB_TMOUT", "Q7SERVER_HOST", "LANGID",
    "X",        "LOCALEID", "FTP_USER", "FTP_PASSWD",   "FTP_PORT",      "SECRETS_FD",
};

bool isMarker(const std::string& token) { return !token.empty() && (token[0] == '-' || token[0] == '/'); }

void takeOption(ProbeContext& ctx, const std::string& name, const std::string& value) {
    constexpr int64_t kInt16Min = std::numeric_limits<int16_t>::min();
    constexpr int64_t kInt16Max = std::numeric_limits<int16_t>::max();
    constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    if (name == "PING_N") {
        if (auto v = Probe_ParseNumber(value, kInt16Min, kInt16Max)) ctx.mPingCount = static_cast<int16_t>(*v);
    } else if (name == "TCP_PORT") {
        if (auto v = Probe_ParseNumber(value, 1, 65535)) ctx.mTcpPort = static_cast<uint16_t>(*v);
    } else if (name == "NOXLIB_TMOUT") {
        if (auto v = Probe_ParseNumber(value, kInt16Min, kInt16Max)) ctx.mNoxlibTimeout = static_cast<int16_t>(*v);
    } else if (name == "Q7SERVER_HOST") {
        ctx.mQ7ServerHost = value;
    } else if (name == "LANGID") {
        if (auto v = Probe_ParseNumber(value, kInt32Min, kInt32Max)) ctx.gLanguageMode = static_cast<int32_t>(*v);
    } else if (name == "X") {
        if (auto v = Probe_ParseNumber(value, kInt32Min, kInt32Max)) Form1_SetMaskBits(ctx, static_cast<int32_t>(*v));
    } else if (name == "LOCALEID") {
        // Reloads the message file for the new language from mCommonDataFolder, which must
        // therefore be set before the arguments are read. Setting the mode to -1 undoes an earlier
        // LANGID; a LANGID that comes later still wins.
        if (auto v = Probe_ParseNumber(value, kInt32Min, kInt32Max)) {
            ctx.gLanguage = static_cast<int32_t>(*v);
            if (!ctx.gResource) ctx.gResource = std::make_unique<foundation::Resource>(&ctx.prompt);
            ctx.gResource->Terminate();
            ctx.gResource->Initialize(ctx.gLanguage, ctx.mCommonDataFolder, kProbeMessageName);
            ctx.gLanguageMode = -1;
        }
    } else if (name == "FTP_USER") {
        ctx.mFtpUser = value;
    } else if (name == "FTP_PASSWD") {
        ctx.mFtpPasswdArg = value;
    } else if (name == "FTP_PORT") {
        if (auto v = Probe_ParseNumber(value, 1, 65535)) ctx.mFtpPort = static_cast<uint16_t>(*v);
    } else if (name == "SECRETS_FD") {
        if (auto v = Probe_ParseNumber(value, 0, kInt32Max)) ctx.mSecretsFd = static_cast<int32_t>(*v);
    }
    // UDP_PORT: consumed and ignored.
}

}  // namespace

// Runs of delimiters count as one and those at either end are skipped, so no part is ever empty:
// "ftp  21/tcp" split at blanks and slashes gives "ftp", "21", "tcp". Returns the number of parts,
// 0 for empty text.
int32_t Common_SplitString(const std::string& text, std::vector<std::string>& parts, const std::string& delimiters) {
    parts.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = text.find_first_not_of(delimiters, pos);
        if (start == std::string::npos) break;
        std::size_t end = text.find_first_of(delimiters, start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        pos = end;
    }
    return static_cast<int32_t>(parts.size());
}

// A std::string may carry NUL characters inside; the first one and all after it are dropped.
std::string TrimNull(const std::string& text) {
    const std::size_t nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

// Accepts an optional sign and decimal digits, nothing else: blanks, a lone sign and empty text
// give no value.
std::optional<int64_t> Probe_ParseNumber(const std::string& text, int64_t min, int64_t max) {
    std::size_t digits = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos)
        return std::nullopt;
    // from_chars takes a minus but not a plus, so a plus is stepped over. Text too long for 64
    // bits is reported through ec and refused like a value out of range.
    const char* b = text.data() + (text[0] == '+' ? 1 : 0);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(b, text.data() + text.size(), v);
    if (ec != std::errc() || v < min || v > max) return std::nullopt;
    return v;
}

void Form1_ReadCommandLineOptions(ProbeContext& ctx, const std::vector<std::string>& args) {
    ctx.mQ7ServerHost = "127.0.0.1";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& token = args[i];
        const bool last = i + 1 == args.size();
        if (last && !isMarker(token)) {
            const std::size_t semi = token.find(';');
            if (semi == std::string::npos) {
                ctx.mTarget = token;
                ctx.mAccessCodeArg.clear();
            } else {
                ctx.mTarget = token.substr(0, semi);
                ctx.mAccessCodeArg = token.substr(semi + 1);
            }
            return;
        }
        const std::string name = text::asciiUpper(token.empty() ? token : token.substr(1));
        bool known = false;
        for (std::string_view o : kOptions) known = known || o == name;
        // Reading stops at an unknown name, and the target is then not taken; values already
        // stored stay.
        if (!known) return;
        if (last) return;
        // The value is taken whatever its first character, so "-LANGID -1" works. The extra step
        // then keeps it from being read as an option or as the target.
        takeOption(ctx, name, args[i + 1]);
        ++i;
    }
}

}  // namespace qel::ethdiag
