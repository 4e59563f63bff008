// What a put may leave on the server (its temporary, a file it set aside): recorded on the PC
// before the name is made, and settled at the next start of the connection to that server.
#include "ftp/ftppath.h"
#include "platform/tempfiles.h"
#include "trees/clsftpclient.h"

namespace qel::trees {
namespace {

// A record's data: the kind, the name's server path, the program's server path.
struct Leftover {
    std::string kind, path, target;
};

bool parseLeftover(const std::string& data, Leftover& left) {
    const std::size_t a = data.find('\n');
    const std::size_t b = a == std::string::npos ? a : data.find('\n', a + 1);
    if (b == std::string::npos || data.find('\n', b + 1) != std::string::npos) return false;
    left = {data.substr(0, a), data.substr(a + 1, b - a - 1), data.substr(b + 1)};
    return !left.path.empty() && !left.target.empty() &&
           (left.kind == clsFtpClient::kLeftTemporary || left.kind == clsFtpClient::kLeftAside);
}

}  // namespace

std::string clsFtpClient::recordLeftover(const char* kind, const std::string& path,
                                         const std::string& target) {
    if (site_.empty() || !session_) return {};
    const std::string folder = session_->keptDirectory();
    return tempfiles::recordElsewhere(site_, std::string(kind) + "\n" + ftp::absolutePath(folder, path) +
                                                 "\n" + ftp::absolutePath(folder, target));
}

void clsFtpClient::dropLeftover(std::string& record) {
    tempfiles::dropElsewhere(record);
    record.clear();
}

bool clsFtpClient::noSuchFile() const { return refusedForGood() && session_->lastReplyCode() == 550; }

void clsFtpClient::settleLeftovers() {
    if (site_.empty()) return;
    // Together they wait at most one reply time-out; what is left waits for the next start.
    const int64_t until = nowMs() + static_cast<int64_t>(env_.timeouts.reply.count());
    for (const tempfiles::SiteRecord& record : tempfiles::recordedElsewhere(site_)) {
        // The server lost: nothing more goes to it.
        if (lineFailed() || serverLost()) return;
        Leftover left;
        if (!parseLeftover(record.data, left)) continue;
        if (nowMs() >= until) {
            writeLog(">Connect: what earlier downloads left is settled at the next start");
            return;
        }
        if (settleLeftover(left.kind, left.path, left.target)) {
            tempfiles::dropElsewhere(record.path);
        } else {
            writeLog(">Connect: " + left.path + " stays until the next start\r\n" + Response());
        }
    }
}

bool clsFtpClient::settleLeftover(const std::string& kind, const std::string& path,
                                  const std::string& target) {
    int64_t size = 0;
    if (kind == kLeftTemporary) {
        if (session_->deleteFile(path)) {
            writeLog(">Connect: deleted " + path + ", left by an earlier download");
            return true;
        }
        // Never made, or gone since.
        return !session_->fileSize(path, size) && noSuchFile();
    }
    // The file that was under the program's name, set aside; gone: put back or deleted since.
    if (!session_->fileSize(path, size)) return noSuchFile();
    if (session_->fileSize(target, size)) {
        // The name holds a program made after it was set aside.
        if (!session_->deleteFile(path)) return false;
        writeLog(">Connect: deleted " + path + ", replaced by " + target);
        return true;
    }
    if (!noSuchFile() || !session_->renameFile(path, target)) return false;
    writeLog(">Connect: put back " + path + " -> " + target);
    return true;
}

}  // namespace qel::trees
