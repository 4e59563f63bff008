// The control port: a line protocol on 127.0.0.1 over the test API.
#include "cncsim/control.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "noxproto/wire.h"
#include "platform/syserr.h"
#include "platform/textutil.h"

namespace cncsim {

namespace {

// Lets a person or script drive a running simulator with text lines: each line received on a
// loopback socket becomes calls on Sim, and the result goes back as "OK" or "ERR" text.
// ControlServer::start() binds the socket and starts an acceptor thread, which gives each client a
// thread of its own running serve(); that cuts the input into lines and hands them to execute().
// Threads that end list their socket in a shared table, and the acceptor joins them and closes the
// sockets. stop() wakes the acceptor through a pipe, then joins whatever clients remain.
constexpr std::size_t kMaxLine = 4096;
// Counts clients whose threads have not yet been joined; one connection more is closed without a
// reply.
constexpr int kMaxClients = 8;

// Read in both directions: by faultKindName() for the list command and by parseFaultKind() for
// set. A kind left out here would list as "?" and could not be set. Names must be lower-case,
// because setFault() lowers the user's word before an exact comparison.
const std::pair<FaultKind, const char*> kKinds[] = {
    {FaultKind::RefuseConnect, "refuse"},
    {FaultKind::CloseAfterAccept, "close_after_accept"},
    {FaultKind::Stall, "stall"},
    {FaultKind::Latency, "latency"},
    {FaultKind::Drain, "drain"},
    {FaultKind::Busy, "busy"},
    {FaultKind::Partial, "partial"},
    {FaultKind::Drop, "drop"},
    {FaultKind::SessionLimit, "session_limit"},
    {FaultKind::SeriesRefused, "series"},
    {FaultKind::CorruptReply, "corrupt"},
    {FaultKind::StopDownload, "stop_download"},
    {FaultKind::TruncateUpload, "truncate_upload"},
    {FaultKind::Alarm, "alarm"},
    {FaultKind::Emergency, "emergency"},
    {FaultKind::CardNotReady, "card_not_ready"},
    {FaultKind::Mode, "mode"},
    {FaultKind::PmcError, "pmc_error"},
};

// Decimal digits only: no sign, blank or hex prefix. The limit of 18 digits keeps the largest
// value, 999999999999999999, below the int64_t maximum, so neither the loop nor the casts in
// parseSigned() can overflow. On failure out keeps its old value.
bool parseUnsigned(const std::string& s, uint64_t& out) {
    if (s.empty() || s.size() > 18) return false;
    uint64_t n = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + static_cast<uint64_t>(ch - '0');
    }
    out = n;
    return true;
}

// Strips one leading "-" and leaves the rest to parseUnsigned(), so "-16" gives -16 while "-",
// "--5" and "+5" are refused.
bool parseSigned(const std::string& s, int64_t& out) {
    uint64_t n = 0;
    if (!s.empty() && s[0] == '-') {
        if (!parseUnsigned(s.substr(1), n)) return false;
        out = -static_cast<int64_t>(n);
        return true;
    }
    if (!parseUnsigned(s, n)) return false;
    out = static_cast<int64_t>(n);
    return true;
}

// Takes a decimal number or a call name. "49" is 0x31, Download3; a number that is not a known
// opcode fails at once and is not tried as a name. Names must match opName() exactly, case
// included.
std::optional<uint16_t> opcodeOf(const std::string& s) {
    uint64_t n = 0;
    if (parseUnsigned(s, n)) return n <= 0xFFFF && nox::proto::isKnownOp(static_cast<uint16_t>(n))
                                       ? std::optional<uint16_t>(static_cast<uint16_t>(n))
                                       : std::nullopt;
    // The scan ends at 0xFF, so an opcode numbered above that could be given only by number.
    for (uint32_t op = 1; op <= 0xFF; ++op)
        if (nox::proto::isKnownOp(static_cast<uint16_t>(op)) && nox::proto::opName(static_cast<uint16_t>(op)) == s)
            return static_cast<uint16_t>(op);
    return std::nullopt;
}

// Writes the form that setFault() reads after "scope=", with opcodes shown by name even when they
// were set by number.
std::string scopeText(const FaultScope& s) {
    switch (s.kind) {
    case FaultScope::Kind::Global: return "global";
    case FaultScope::Kind::Opcode: return "op:" + nox::proto::opName(static_cast<uint16_t>(s.value));
    case FaultScope::Kind::Path: return "path:" + std::to_string(s.value);
    case FaultScope::Kind::Session: return "session:" + std::to_string(s.value);
    case FaultScope::Kind::Folder: return "folder:" + s.folder;
    }
    return "?";
}

// The counterpart of the trigger branch in setFault(): a NextN trigger with n = 3 reads "next:3".
std::string triggerText(const FaultTrigger& t) {
    switch (t.kind) {
    case FaultTrigger::Kind::Always: return "always";
    case FaultTrigger::Kind::NextN: return "next:" + std::to_string(t.n);
    case FaultTrigger::Kind::EveryNth: return "every:" + std::to_string(t.n);
    case FaultTrigger::Kind::AfterBytes: return "after:" + std::to_string(t.n);
    case FaultTrigger::Kind::ForMs: return "for:" + std::to_string(t.n);
    }
    return "?";
}

// "name:value" → (name, value)
std::pair<std::string, std::string> splitAt(const std::string& s, char sep) {
    std::size_t at = s.find(sep);
    if (at == std::string::npos) return {s, ""};
    return {s.substr(0, at), s.substr(at + 1)};
}

// The count comes first so that a client knows how many lines to read before the next reply; an
// empty list is "OK 0".
std::string listReply(const std::vector<std::string>& lines) {
    std::string out = "OK " + std::to_string(lines.size()) + "\n";
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace

std::string faultKindName(FaultKind kind) {
    for (const auto& [k, name] : kKinds)
        if (k == kind) return name;
    return "?";
}

std::optional<FaultKind> parseFaultKind(const std::string& name) {
    for (const auto& [k, n] : kKinds)
        if (name == n) return k;
    return std::nullopt;
}

// The mutex mu guards stopping, clients and finished, which the acceptor, the client threads and
// stop() share. The acceptor polls wake[0] and stop() writes to wake[1]. Client threads use this
// object directly, so it must outlive them.
struct ControlServer::Impl {
    Sim& sim;
    Hooks hooks;
    std::mutex mu;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    bool stopping = false;
    std::thread acceptor;
    std::map<int, std::thread> clients;  // by socket
    std::vector<int> finished;

    Impl(Sim& s, Hooks h) : sim(s), hooks(std::move(h)) {}

    // Reads the kind, then key=value words in any order; a repeated key overrides the earlier one.
    // The fault is added only after every word has parsed, so an ERR reply leaves the simulator
    // unchanged. Omitted keys keep the defaults of Fault: global scope, always, values 0.
    std::string setFault(std::istringstream& in) {
        std::string kindName;
        if (!(in >> kindName)) return "ERR set needs a fault kind\n";
        auto kind = parseFaultKind(qel::text::asciiLower(kindName));
        if (!kind) return "ERR unknown fault kind " + kindName + "\n";
        Fault f;
        f.kind = *kind;
        std::string word;
        while (in >> word) {
            // Two splits: "trigger=next:3" gives key "trigger" and value "next:3", then what
            // "next" and arg "3". Words end at blanks, so a value cannot contain one.
            auto [key, value] = splitAt(word, '=');
            auto [what, arg] = splitAt(value, ':');
            uint64_t n = 0;
            int64_t v = 0;
            if (key == "scope") {
                if (what == "global") f.scope = FaultScope::global();
                else if (what == "op" && opcodeOf(arg)) f.scope = FaultScope::opcode(*opcodeOf(arg));
                else if (what == "path" && parseUnsigned(arg, n) && n >= 1 && n <= 15) f.scope = FaultScope::path(static_cast<int>(n));
                else if (what == "session" && parseUnsigned(arg, n)) f.scope = FaultScope::session(n);
                else if (what == "folder" && !arg.empty()) f.scope = FaultScope::listedFolder(arg);
                else return "ERR bad scope " + value + "\n";
            } else if (key == "trigger") {
                // Tested before the number is parsed, as it is the one trigger that needs none;
                // "next" alone fails on its empty arg.
                if (what == "always") f.trigger = FaultTrigger::always();
                else if (!parseUnsigned(arg, n)) return "ERR bad trigger " + value + "\n";
                else if (what == "next") f.trigger = FaultTrigger::nextN(n);
                else if (what == "every") f.trigger = FaultTrigger::everyNth(n);
                else if (what == "after") f.trigger = FaultTrigger::afterBytes(n);
                else if (what == "for") f.trigger = FaultTrigger::forMs(n);
                else return "ERR bad trigger " + value + "\n";
            } else if (key == "value" && parseSigned(value, v)) {
                f.value = v;
            } else if (key == "value2" && parseSigned(value, v)) {
                f.value2 = v;
            } else {
                // Reached by unknown keys and also by value or value2 with a malformed number,
                // since the parse is part of those conditions.
                return "ERR bad argument " + word + "\n";
            }
        }
        return "OK id=" + std::to_string(sim.addFault(f)) + "\n";
    }

    // Handles one line without its line end and returns the complete reply. It takes no lock of
    // its own: client threads may run it at the same time and rely on Sim being thread-safe. Only
    // the command word and the fault kind are read without regard to case.
    std::string execute(const std::string& line) {
        std::istringstream in(line);
        std::string cmd;
        if (!(in >> cmd)) return "ERR empty command\n";
        cmd = qel::text::asciiLower(cmd);
        std::string arg;
        if (cmd == "set") return setFault(in);
        if (cmd == "clear") {
            uint64_t id = 0;
            if (!(in >> arg)) return "ERR clear needs a fault id or all\n";
            if (arg == "all") sim.clearFaults();
            else if (parseUnsigned(arg, id)) sim.removeFault(id);
            else return "ERR bad fault id " + arg + "\n";
            return "OK\n";
        }
        if (cmd == "list") {
            std::vector<std::string> lines;
            for (const auto& [id, f] : sim.faults())
                lines.push_back(std::to_string(id) + " " + faultKindName(f.kind) + " scope=" + scopeText(f.scope) +
                                " trigger=" + triggerText(f.trigger) + " value=" + std::to_string(f.value) +
                                " value2=" + std::to_string(f.value2));
            return listReply(lines);
        }
        if (cmd == "sessions") {
            std::vector<std::string> lines;
            for (const auto& s : sim.sessions())
                lines.push_back(std::to_string(s.id) + " handle=" + std::to_string(s.handle) +
                                " path=" + std::to_string(s.path) + " ready=" + (s.ready ? "1" : "0") +
                                " transfer=" + (s.transfer.empty() ? "none" : s.transfer) +
                                " requests=" + std::to_string(s.requests));
            return listReply(lines);
        }
        if (cmd == "journal") {
            uint64_t n = 20;
            // Without an argument the extraction fails first and the count stays 20.
            if (in >> arg && !parseUnsigned(arg, n)) return "ERR bad count " + arg + "\n";
            auto j = sim.journal();
            // Shows the newest n entries, oldest first: with 50 entries and n = 20 it starts at
            // index 30. A count of 0 gives an empty list, and one above the size gives everything.
            std::size_t from = j.size() > n ? j.size() - static_cast<std::size_t>(n) : 0;
            std::vector<std::string> lines;
            for (std::size_t i = from; i < j.size(); ++i) {
                const auto& e = j[i];
                lines.push_back(std::to_string(e.index) + " session=" + std::to_string(e.session) +
                                " handle=" + std::to_string(e.handle) + " path=" + std::to_string(e.path) + " " +
                                e.call + "(" + e.args + ") rc=" + std::to_string(e.rc) + " detail=" +
                                std::to_string(e.err_no) + "," + std::to_string(e.err_dtno) +
                                " in=" + std::to_string(e.bytes_in) + " out=" + std::to_string(e.bytes_out));
            }
            return listReply(lines);
        }
        if (cmd == "storage") {
            std::vector<std::string> lines;
            for (const auto& s : sim.storageSummary())
                lines.push_back(s.drive + " folders=" + std::to_string(s.folders) + " files=" +
                                std::to_string(s.files) + " bytes=" + std::to_string(s.bytes));
            return listReply(lines);
        }
        // The order matters: faults go first so that they do not act on what follows, and sessions
        // are closed and given up to five seconds to end before the hook runs. The journal is
        // cleared last, which also removes entries made during the earlier steps.
        if (cmd == "reset") {
            sim.clearFaults();
            sim.closeAllSessions();
            sim.waitForSessionCount(0, std::chrono::seconds(5));
            if (hooks.reset) hooks.reset();
            sim.clearJournal();
            return "OK\n";
        }
        if (cmd == "down") {
            sim.down();
            return "OK\n";
        }
        if (cmd == "up") {
            sim.up();
            return "OK\n";
        }
        // Only answers. serve() recognises the word itself and calls the stop hook once the reply
        // has been sent.
        if (cmd == "stop") return "OK\n";
        return "ERR unknown command " + cmd + "\n";
    }

    // Runs on the client's own thread until the peer closes, a read fails, a line grows too long
    // or "stop" arrives. Text without a final line end when the connection closes is not executed.
    void serve(int fd) {
        std::string buf;
        char chunk[1024];
        bool stopAfter = false;
        for (;;) {
            std::size_t nl;
            // One read can bring several lines or part of one, so all complete lines are executed
            // and the remainder waits in buf.
            while ((nl = buf.find('\n')) != std::string::npos) {
                std::string line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::string reply = execute(line);
                nox::proto::sendMessage(fd, reply.data(), reply.size(), {},
                                        nox::proto::Clock::now() + std::chrono::seconds(5));
                // Takes the first word as execute() does, so " STOP now" counts too. Lines already
                // buffered behind it are dropped.
                std::string first;
                std::istringstream(line) >> first;
                if (qel::text::asciiLower(first) == "stop") {
                    stopAfter = true;
                    break;
                }
            }
            if (stopAfter) break;
            // Measures only the unfinished line, since complete ones have been removed above; this
            // bounds what a client that sends no line end can make buf hold.
            if (buf.size() > kMaxLine) {
                std::string reply = "ERR line too long\n";
                nox::proto::sendMessage(fd, reply.data(), reply.size(), {},
                                        nox::proto::Clock::now() + std::chrono::seconds(5));
                break;
            }
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            // Zero means that the peer closed or that ControlServer::stop() shut the socket down
            // to end this wait.
            if (n <= 0) break;
            buf.append(chunk, static_cast<std::size_t>(n));
        }
        // The socket is closed by whoever joins this thread, so its number is never reused
        // while it is still in the table.
        ::shutdown(fd, SHUT_RDWR);
        // Called without mu held, but on a thread that ControlServer::stop() joins. The hook must
        // therefore signal another thread rather than call that function itself.
        if (stopAfter && hooks.stop) hooks.stop();
        std::lock_guard lock(mu);
        finished.push_back(fd);
    }

    void acceptLoop() {
        for (;;) {
            // Built anew each round with revents at zero, so an interrupted poll accepts nothing.
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            std::vector<std::pair<int, std::thread>> done;
            std::unique_lock lock(mu);
            // Checked under the lock before accepting, so no client is added once stop() has set
            // the flag. Remaining clients are left in the table for stop() to join.
            if (stopping) return;
            // Ended clients leave the table before the size check below, so their places are free
            // for the connection that woke the loop.
            for (int fd : finished) {
                auto it = clients.find(fd);
                if (it != clients.end()) {
                    done.emplace_back(fd, std::move(it->second));
                    clients.erase(it);
                }
            }
            finished.clear();
            if (fds[0].revents & POLLIN) {
                int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    if (static_cast<int>(clients.size()) >= kMaxClients) {
                        ::close(fd);
                    } else {
                        clients[fd] = std::thread([this, fd] { serve(fd); });
                    }
                }
            }
            // Joining and closing wait until the lock is released, so other threads are not held
            // up. The entries are already out of the table, so their socket numbers may be reused
            // from here on.
            lock.unlock();
            for (auto& [fd, t] : done) {
                t.join();
                ::close(fd);
            }
        }
    }
};

ControlServer::ControlServer(Sim& sim, Hooks hooks) : impl_(std::make_unique<Impl>(sim, std::move(hooks))) {}

// Client and acceptor threads point into Impl, so they must end before it is freed.
ControlServer::~ControlServer() { stop(); }

// Port 0 lets the system choose; the return value is the port actually bound. Throws
// std::runtime_error on failure. Call it at most once per object, since stopping is never set
// back.
uint16_t ControlServer::start(uint16_t port) {
    Impl& m = *impl_;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("cncsim: control socket: ") + qel::systemErrorText(errno));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never another address
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        // Saved first because close() may overwrite errno.
        int err = errno;
        ::close(fd);
        throw std::runtime_error("cncsim: cannot listen on 127.0.0.1:" + std::to_string(port) +
                                 " for control: " + qel::systemErrorText(err));
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (::pipe2(m.wake, O_CLOEXEC) != 0) {
        ::close(fd);
        throw std::runtime_error("cncsim: pipe failed");
    }
    // Set only after every system call has succeeded; until then stop() sees -1 and returns at
    // once.
    m.listenFd = fd;
    m.acceptor = std::thread([&m] { m.acceptLoop(); });
    return ntohs(a.sin_port);
}

// Does nothing before a successful start() or on a repeated call. A second caller returns at once,
// without waiting for the first to finish.
void ControlServer::stop() {
    Impl& m = *impl_;
    std::map<int, std::thread> clients;
    {
        std::lock_guard lock(m.mu);
        if (m.listenFd < 0 || m.stopping) return;
        m.stopping = true;
        // Makes a client thread blocked in recv() return; the descriptors stay open until their
        // threads are joined.
        for (auto& [fd, t] : m.clients) ::shutdown(fd, SHUT_RDWR);
    }
    char b = 1;
    (void)!::write(m.wake[1], &b, 1);
    // Joined before the table is taken, because the acceptor also removes and joins clients.
    if (m.acceptor.joinable()) m.acceptor.join();
    {
        std::lock_guard lock(m.mu);
        // Moved to a local map so that the joins run without mu: serve() locks it as its last
        // step, and holding it here would deadlock.
        clients.swap(m.clients);
    }
    for (auto& [fd, t] : clients) {
        if (t.joinable()) t.join();
        ::close(fd);
    }
    ::close(m.listenFd);
    for (int& fd : m.wake) {
        ::close(fd);
        fd = -1;
    }
}

// Runs a command on the caller's thread without a socket; "stop" given this way returns OK and
// calls no hook.
std::string ControlServer::execute(const std::string& line) { return impl_->execute(line); }

}  // namespace cncsim
