#include "ethdiag/addservice.h"

#include "ethdiag/cmdline.h"
#include "ethdiag/probecontext.h"

#include "foundation/promptservice.h"
#include "platform/syserr.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::ethdiag {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number as the classic numeric test takes one: a sign, digits with at most one decimal
// point, and an optional exponent.
bool isNumeric(const std::string& t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool digits = false;
    while (i < t.size() && isDigit(t[i])) ++i, digits = true;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) ++i, digits = true;
    }
    if (!digits) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i == t.size() || !isDigit(t[i])) return false;
        while (i < t.size() && isDigit(t[i])) ++i;
    }
    return i == t.size();
}

struct EntryLine {
    std::string name;
    int32_t port = 0;
    std::string protocol;
};

// An entry line's fields; false for any other line. A port that reads as a number but not
// as a 32-bit integer makes the line no entry line.
bool parseEntryLine(const std::string& line, EntryLine& out) {
    std::vector<std::string> tokens;
    if (Common_SplitString(line, tokens, "\t /") < 3) return false;
    if (tokens[0].find('#') != std::string::npos) return false;
    if (isNumeric(tokens[0]) || !isNumeric(tokens[1]) || isNumeric(tokens[2])) return false;
    const auto port = Probe_ParseNumber(tokens[1], std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max());
    if (!port) return false;
    out.name = tokens[0];
    out.port = static_cast<int32_t>(*port);
    out.protocol = tokens[2];
    return true;
}

// The whole file, or false with errno. Only a regular file is read, so a pipe or a device
// under that name cannot hold the window.
bool readRegularFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return false;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

void AddService_ShowError(ProbeContext& ctx, int errorNumber) {
    std::string text = ctx.gAddServiceError;
    if (errorNumber != 0) text += std::to_string(errorNumber) + ":" + systemErrorText(errorNumber);
    ctx.prompt.show(text, "", foundation::kPromptOk | foundation::kPromptCritical);
}

bool AddService_LookupServices(ProbeContext& ctx, std::vector<ServiceEntry>& entries) {
    ctx.gServicesFilePath = ctx.servicesFile;
    return AddService_UpdateServicesFile(ctx, ctx.gServicesFilePath, entries, true);
}

bool AddService_UpdateServicesFile(ProbeContext& ctx, const std::string& path, std::vector<ServiceEntry>& entries,
                                   bool lookupOnly) {
    if (!lookupOnly) {
        // Appending would write a system file that needs administrator rights.
        ctx.gAddServiceError = "Editing the services file is not supported\r\n";
        AddService_ShowError(ctx);
        return false;
    }
    std::string text;
    if (!readRegularFile(path, text)) {
        const int err = errno;
        ctx.gAddServiceError = "Can't Open [" + path + "] for Read\r\n";
        AddService_ShowError(ctx, err);
        return false;
    }
    bool found = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EntryLine e;
        if (!parseEntryLine(line, e)) continue;
        for (ServiceEntry& entry : entries) {
            if (!entry.NameExist && e.name == entry.ServiceName && e.protocol == entry.Protocol) {
                entry.NameExist = true;
                entry.PortNo = e.port;
                found = true;
            }
            if (!entry.PortNoExist && e.port == entry.PortNo) entry.PortNoExist = true;
        }
    }
    return found;
}

}  // namespace qel::ethdiag
