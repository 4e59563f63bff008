// Child process for the platform tests: writes INI keys or replaces a file with one value
// after another, uses the settings store, measures what a parse costs, or just sleeps, as the
// command line says.
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/tempfiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {
// The process's peak resident size in kB.
long peakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A note long enough that one cut or mixed with another shows: the tag, a run of one letter the
// tag chooses, the tag again (as the platform tests make it).
std::string siteNoteText(const std::string& tag) {
    unsigned sum = 0;
    for (const char c : tag) sum += static_cast<unsigned char>(c);
    return tag + "|" + std::string(3000, static_cast<char>('a' + sum % 26)) + "|" + tag;
}
// A mark a tracer takes for a bound: getcpu with 0x7165 as its third argument (which the kernel
// ignores).
void mark() { (void)::syscall(SYS_getcpu, nullptr, nullptr, 0x7165L); }

// Prints "ready" and text, and waits (a minute at most) for its end.
int readyThenWait(const std::string& text) {
    std::printf("ready %s\n", text.c_str());
    std::fflush(stdout);
    for (int i = 0; i < 600; ++i) ::usleep(100000);
    return 0;
}

// Runs on as a process of host: a UTS namespace of its own, which needs root.
bool asHost(const char* host) {
    return ::unshare(CLONE_NEWUTS) == 0 && ::sethostname(host, std::strlen(host)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string cmd = argv[1];
    // Records a name made elsewhere for SITE, prints "ready" and the record's path, and waits (a
    // minute at most) for its end.
    if (cmd == "site-record-hang" && argc == 4) {  // SITE DATA
        std::printf("ready %s\n", qel::tempfiles::recordElsewhere(argv[2], argv[3]).c_str());
        std::fflush(stdout);
        for (int i = 0; i < 600; ++i) ::usleep(100000);
        return 0;
    }
    // Keeps TEXT as what a start did not tell at SITE, prints "ready" and its path, and waits (a
    // minute at most) for its end. With HOST, as a process of that host.
    if (cmd == "untold-hang" && (argc == 4 || argc == 5)) {  // SITE TEXT [HOST]
        if (argc == 5 && !asHost(argv[4])) return 3;
        return readyThenWait(qel::tempfiles::keepUntold(argv[2], argv[3]));
    }
    // A start at SITE, between two marks a tracer takes for its bounds: takes what earlier starts did
    // not tell, keeps OWN ("-": nothing), and drops them all as once its box is answered ("answer"),
    // or leaves them ("leave"), or leaves them, prints "ready" and the texts it took (each followed by
    // "|") and waits (a minute at most) for its end ("hang").
    if (cmd == "untold-start" && argc == 5) {  // SITE OWN answer|leave|hang
        const std::string site = argv[2], own = argv[3], mode = argv[4];
        mark();
        const std::vector<qel::tempfiles::Untold> taken = qel::tempfiles::untoldOf(site);
        const std::string kept = own == "-" ? std::string() : qel::tempfiles::keepUntold(site, own);
        if (mode == "answer") {
            qel::tempfiles::dropUntold(kept);
            for (const qel::tempfiles::Untold& u : taken)
                if (!u.damaged) qel::tempfiles::dropUntold(u.path);
        }
        mark();
        std::string texts;
        for (const qel::tempfiles::Untold& u : taken) texts += u.text + "|";
        return mode == "hang" ? readyThenWait(texts) : 0;
    }
    // Sets RECORD of SITE aside with its copies, between two marks a tracer takes for its bounds.
    if (cmd == "set-aside" && argc == 4) {  // SITE RECORD
        std::vector<std::string> kept;
        mark();
        const bool aside = !qel::tempfiles::setRecordAside(argv[2], argv[3], kept).empty();
        mark();
        return aside ? 0 : 1;
    }
    // Records a name made elsewhere for SITE between two marks a tracer takes for its bounds (as
    // settings-write).
    if (cmd == "site-record-write" && argc == 4) {  // SITE DATA
        mark();
        const bool written = !qel::tempfiles::recordElsewhere(argv[2], argv[3]).empty();
        mark();
        return written ? 0 : 1;
    }
    // Makes a copy for SITE (holding "a copy"; of an older program, or of one sent where asked),
    // recorded for SITE where asked, prints "ready" and the copy's path, and waits (a minute at
    // most) for its end.
    if (cmd == "site-copy-hang" && (argc == 4 || argc == 5)) {  // SITE record|bare [sent]
        const bool sent = argc == 5 && std::string(argv[4]) == "sent";
        std::string path;
        const int fd = qel::tempfiles::createSiteCopy(
            argv[2], sent ? qel::tempfiles::CopyOf::Sent : qel::tempfiles::CopyOf::Older, path);
        if (fd < 0 || qel::tempfiles::writeAll(fd, "a copy") != 0) return 1;
        ::close(fd);
        if (std::string(argv[3]) == "record" &&
            qel::tempfiles::recordElsewhere(argv[2], "older\n" + path).empty())
            return 1;
        std::printf("ready %s\n", path.c_str());
        std::fflush(stdout);
        for (int i = 0; i < 600; ++i) ::usleep(100000);
        return 0;
    }
    // A put's journal files for SITE, all of this one process, as a QelMain's are: a copy (holding
    // "a copy") for each letter of KINDS (o: of an older program, s: of one sent), then a record of
    // each DATA, in which "{n}" stands for the path of copy n; prints "ready" and the copies' and the
    // records' paths, separated by spaces, and waits (a minute at most) for its end.
    if (cmd == "site-put-hang" && argc >= 4) {  // SITE KINDS DATA...
        std::string printed;
        std::vector<std::string> copies;
        for (const char kind : std::string(argv[3])) {
            std::string path;
            const int fd = qel::tempfiles::createSiteCopy(
                argv[2], kind == 's' ? qel::tempfiles::CopyOf::Sent : qel::tempfiles::CopyOf::Older,
                path);
            if (fd < 0 || qel::tempfiles::writeAll(fd, "a copy") != 0) return 1;
            ::close(fd);
            copies.push_back(path);
            printed += (printed.empty() ? "" : " ") + path;
        }
        for (int i = 4; i < argc; ++i) {
            std::string data = argv[i];
            for (std::size_t n = 0; n < copies.size(); ++n) {
                const std::string mark = "{" + std::to_string(n) + "}";
                for (std::size_t at; (at = data.find(mark)) != std::string::npos;)
                    data.replace(at, mark.size(), copies[n]);
            }
            const std::string record = qel::tempfiles::recordElsewhere(argv[2], data);
            if (record.empty()) return 1;
            printed += " " + record;
        }
        std::printf("ready %s\n", printed.c_str());
        std::fflush(stdout);
        for (int i = 0; i < 600; ++i) ::usleep(100000);
        return 0;
    }
    // Keeps COUNT notes for SITE one after another, "TAG-<i>" each made long by siteNoteText.
    if (cmd == "site-notes" && argc == 5) {  // SITE TAG COUNT
        for (int i = 0, n = std::atoi(argv[4]); i < n; ++i)
            if (!qel::tempfiles::keepSiteNote(argv[2],
                                              siteNoteText(argv[3] + ("-" + std::to_string(i)))))
                return 1;
        return 0;
    }
    // Killed while it writes beside a target: "ready" and the temporary's name ("-" while it
    // has none) on stdout, then it waits (a minute at most) for its end. pending-empty-hang
    // writes nothing into its temporary.
    if ((cmd == "pending-hang" || cmd == "pending-empty-hang" || cmd == "beside-hang") &&
        argc == 4) {  // FOLDER|TARGET named|unnamed
        qel::tempfiles::allowUnnamed(std::string(argv[3]) != "named");
        auto hang = [](const std::string& name) {
            std::printf("ready %s\n", name.empty() ? "-" : name.c_str());
            std::fflush(stdout);
            for (int i = 0; i < 600; ++i) ::usleep(100000);
            return 0;
        };
        if (cmd != "beside-hang") {
            qel::tempfiles::Pending file;
            const qel::tempfiles::TempName name{".qelftp-", 12, "0123456789abcdef", ".tmp"};
            if (file.create(argv[2], name) != 0 ||
                (cmd == "pending-hang" && ::write(file.fd(), "half a program", 14) != 14))
                return 1;
            return hang(file.path());
        }
        const std::string target = argv[2];
        const std::string prefix = "." + target.substr(target.rfind('/') + 1) + ".";
        return qel::tempfiles::writeBeside(target, {.prefix = prefix}, [&](int fd) {
            const std::string path = "/proc/self/fd/" + std::to_string(fd);
            (void)::write(fd, "[S]\nK=", 6);
            // The temporary's own name, when it has one, as the folder shows it.
            char name[4096];
            const ssize_t n = ::readlink(path.c_str(), name, sizeof name - 1);
            std::string shown = n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
            if (shown.ends_with(" (deleted)")) shown.clear();
            return hang(shown);
        });
    }
    // Replaces TARGET as a settings write does, and is killed while the new file has the name it
    // takes for a moment before it goes over TARGET: "ready" and that name on stdout, then it
    // waits (a minute at most) for its end. With HOST, it runs as a process of that host (a UTS
    // namespace of its own, which needs root).
    if (cmd == "replace-hang" && (argc == 3 || argc == 4)) {  // TARGET [HOST]
        if (argc == 4 && !asHost(argv[3])) return 3;
        const std::string target = argv[2];
        const std::string prefix = "." + target.substr(target.rfind('/') + 1) + ".";
        qel::tempfiles::Beside how;
        how.prefix = prefix;
        how.vouched = true;
        how.place = [](const std::string& temp, const std::string&) {
            std::printf("ready %s\n", temp.c_str());
            std::fflush(stdout);
            for (int i = 0; i < 600; ++i) ::usleep(100000);
            return 0;
        };
        return qel::tempfiles::writeBeside(
            target, how, [](int fd) { return qel::tempfiles::writeAll(fd, "[S]\nK=new\n"); });
    }
    // One settings write between two marks a tracer takes for its bounds.
    if (cmd == "settings-write" && argc == 4) {  // FILE VALUE
        mark();
        const int err = qel::profile::writeString(argv[2], "S", "K", argv[3]);
        mark();
        return err == 0 ? 0 : 1;
    }
    if (cmd == "clean" && argc == 3) {  // FOLDER: a clean-up; prints how many files went
        std::printf("%d\n", qel::tempfiles::removeRecorded(argv[2]));
        return 0;
    }
    if (cmd == "write-keys" && argc == 5) {  // FILE PREFIX COUNT
        int n = std::atoi(argv[4]);
        // Lost updates are the question here, not how fairly a loaded machine hands the lock
        // round, so a writer may wait long for it.
        qel::profile::WriteOptions patient;
        patient.lockWait = std::chrono::minutes(2);
        for (int i = 0; i < n; ++i) {
            std::string key = std::string(argv[3]) + std::to_string(i);
            std::string value = std::to_string(i);
            const qel::profile::Change change{"Keys", key, value};
            if (!qel::profile::write(argv[2], {&change, 1}, patient).ok()) return 1;
        }
        return 0;
    }
    if (cmd == "write-loop" && argc == 3) {  // FILE: rewrite two large values for ever
        std::string big(4000, 'x');
        for (long i = 0;; ++i) {
            std::string v = std::to_string(i) + big + std::to_string(i);
            qel::profile::writeString(argv[2], "Loop", "A", v);
            qel::profile::writeString(argv[2], "Loop", "B", v);
        }
    }
    if (cmd == "replace-values" && argc == 5) {  // FILE FIRST COUNT: K=FIRST.. by rename
        const long first = std::atol(argv[3]), count = std::atol(argv[4]);
        const std::string file = argv[2], temp = file + ".helper";
        for (long v = first; v < first + count; ++v) {
            const std::string text = "[S]\nK=" + std::to_string(v) + "\n";
            FILE* f = std::fopen(temp.c_str(), "wb");
            if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) return 1;
            if (std::fclose(f) != 0 || std::rename(temp.c_str(), file.c_str()) != 0) return 1;
        }
        return 0;
    }
    if (cmd == "set-dword" && argc == 5) {  // KEYPATH NAME VALUE (user scope)
        return qel::settings::setDword(qel::settings::Scope::User, argv[2], argv[3],
                                       static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    }
    if (cmd == "get-dword" && argc == 4) {  // KEYPATH NAME -> prints the value or "missing"
        auto v = qel::settings::getDword(qel::settings::Scope::User, argv[2], argv[3]);
        if (v) std::printf("%u\n", *v);
        else std::printf("missing\n");
        return 0;
    }
    if (cmd == "parse-peak" && argc == 4) {  // FILE OUT: "<peak before> <peak after>" in kB
        long before = peakKb();
        qel::profile::Status status;
        auto snap = qel::profile::load(argv[2], status);
        long after = peakKb();
        if (!snap) return 1;
        std::ofstream(argv[3]) << before << " " << after << "\n";
        return 0;
    }
    if (cmd == "sleep" && argc == 3) {
        ::sleep(static_cast<unsigned>(std::atoi(argv[2])));
        return 0;
    }
    return 2;
}
