// Configuration files, presets and seed folders.
#include "cncsim/setup.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/syserr.h"
#include "platform/textutil.h"
#include "storage.h"

namespace cncsim {

namespace {

// The shift gives 67,108,864 bytes. A file of exactly that size is still accepted, because both
// checks in readHostFile compare with a strict greater-than.
constexpr std::size_t kMaxSeedFile = 64u << 20;

// Parameters the suite reads as single bytes.
const std::set<int> kByteParameters = {9900, 9901, 983, 984, 9978, 11304, 9964, 3230, 3201, 906, 301, 9990, 9968};

// The noreturn attribute lets flag() end on a call to this function without a return statement
// after it.
[[noreturn]] void bad(const std::string& file, const std::string& what) { throw SetupError(file + ": " + what); }

// Takes an optional sign, then decimal digits, or 0x followed by hex digits, and the whole text
// must be used up: "-0x10" gives -16, while "12a", " 5", "+" and the empty string fail. On failure
// out keeps its old value.
bool parseNumber(std::string_view v, int64_t& out) {
    bool neg = false;
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
        neg = v[0] == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" is read as decimal and fails on the x.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    // The length is checked once sign and prefix are gone, and leading zeros count towards it.
    // Sixteen decimal digits reach at most 9,999,999,999,999,999, which fits int64_t.
    if (v.empty() || v.size() > 16) return false;
    int64_t n = 0;
    for (char ch : v) {
        int d = ch >= '0' && ch <= '9' ? ch - '0'
                : base == 16 && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : base == 16 && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                : -1;
        if (d < 0 || d >= base) return false;
        n = n * base + d;
    }
    out = neg ? -n : n;
    return true;
}

// Working state shared by a preset and the file that names it, so what is read later lands on top
// of what was read earlier. Identities stay in ids until finish(), because the path count may
// still change while sections are being read.
struct Builder {
    MachineSetup out;
    int paths = 1;
    std::map<int, PathIdentity> ids;

    // A path touched for the first time starts as a copy of path 1 as it stands at that moment, or
    // with defaults if path 1 has no entry yet. Later changes to path 1 do not reach the copy, so
    // the order of first use matters.
    PathIdentity& identity(int p) {
        auto it = ids.find(p);
        if (it != ids.end()) return it->second;
        auto first = ids.find(1);
        return ids[p] = first != ids.end() ? first->second : PathIdentity{};
    }
};

// Reads one configuration file into the Builder, which it only refers to and which must outlive
// it. Errors are thrown as SetupError with the file name in front; odd seed entries that can be
// passed over become warnings instead.
class FileReader {
public:
    FileReader(const std::string& file, Builder& b) : file_(file), b_(b) {}

    // Malformed text and values outside lo to hi, both ends allowed, end in the same error.
    // Callers pass limits that suit the target type before they narrow the result with a cast.
    int64_t number(const std::string& key, const std::string& v, int64_t lo, int64_t hi) const {
        int64_t n = 0;
        if (!parseNumber(v, n) || n < lo || n > hi) bad(file_, "bad value for " + key + ": \"" + v + "\"");
        return n;
    }

    bool flag(const std::string& key, const std::string& v) const {
        std::string l = qel::text::asciiLower(v);
        if (l == "1" || l == "yes" || l == "true" || l == "on") return true;
        if (l == "0" || l == "no" || l == "false" || l == "off") return false;
        bad(file_, "bad value for " + key + ": \"" + v + "\"");
    }

    // Keys are compared in lower case, and an unknown one is an error, so a misspelt setting
    // cannot be dropped silently. A key that is absent leaves the field alone, which is how values
    // from a preset survive in the file that names it.
    void machine(bool isPreset) {
        Config& cfg = b_.out.config;
        for (const auto& [rawKey, v] : qel::profile::sectionEntries(file_, "machine")) {
            const std::string key = qel::text::asciiLower(rawKey);
            if (key == "preset") {
                // This refusal keeps presets one level deep: readInto() does not look for a
                // further preset when it is already reading one.
                if (isPreset) bad(file_, "a preset cannot name another preset");
                continue;  // read before everything else
            }
            if (key == "paths") b_.paths = static_cast<int>(number(key, v, 1, 15));
            else if (key == "options") cfg.option_bits = static_cast<int32_t>(number(key, v, INT32_MIN, UINT32_MAX));
            else if (key == "access_code") cfg.access_code = v;
            else if (key == "folder_memory") cfg.folder_memory = flag(key, v);
            else if (key == "card_drive") cfg.card_drive = flag(key, v);
            else if (key == "card_inserted") cfg.card_inserted = flag(key, v);
            else if (key == "empty_card_rc") cfg.empty_card_rc = static_cast<int16_t>(number(key, v, 0, 5));
            else if (key == "eight_digit") cfg.eight_digit = flag(key, v);
            else if (key == "strict_names") cfg.strict_names = flag(key, v);
            else if (key == "session_limit") cfg.session_limit = static_cast<int>(number(key, v, 0, 64));
            else if (key == "programs") cfg.capacity.programs = static_cast<int32_t>(number(key, v, 0, INT32_MAX));
            else if (key == "characters") cfg.capacity.characters = static_cast<int32_t>(number(key, v, 0, INT32_MAX));
            else if (key == "receive_buffer") cfg.capacity.receive_buffer = static_cast<int32_t>(number(key, v, 1, 1 << 22));
            else if (key == "card_bytes") cfg.capacity.card_bytes = static_cast<int32_t>(number(key, v, 0, INT32_MAX));
            else if (key == "card_files") cfg.capacity.card_files = static_cast<int32_t>(number(key, v, 0, INT32_MAX));
            else if (key == "magazines") cfg.magazines = static_cast<int32_t>(number(key, v, 0, INT32_MAX));
            else if (key == "pots") cfg.pots = static_cast<int16_t>(number(key, v, 0, INT16_MAX));
            else if (key == "clock") clock(key, v);
            else if (key == "seed") seed(v);
            else bad(file_, "unknown key [machine] " + rawKey);
        }
    }

    void clock(const std::string& key, const std::string& v) {
        ClockConfig& c = b_.out.config.clock;
        if (qel::text::asciiLower(v) == "system") {
            c.fixed = false;
            return;
        }
        int y, mo, d, h, mi, s;
        char sep1, sep2, tail;
        // Eight conversions must succeed and the ninth, tail, must not, which rejects text after
        // the seconds. The count is tested first, so the variables are compared only once sscanf
        // has filled them. "2024-01-31 08:00:00" passes, "2024-01/31 08:00:00" fails because the
        // separators differ.
        if (std::sscanf(v.c_str(), "%d%c%d%c%d %d:%d:%d%c", &y, &sep1, &mo, &sep2, &d, &h, &mi, &s, &tail) != 8 ||
            (sep1 != '-' && sep1 != '/') || sep2 != sep1 || y < 1970 || y > 2099 || mo < 1 || mo > 12 || d < 1 ||
            d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
            bad(file_, "bad value for " + key + ": \"" + v + "\" (system or YYYY-MM-DD hh:mm:ss)");
        c.fixed = true;
        c.start = DateTime{static_cast<int16_t>(y), static_cast<int16_t>(mo), static_cast<int16_t>(d),
                           static_cast<int16_t>(h), static_cast<int16_t>(mi), static_cast<int16_t>(s)};
    }

    // Section names match in any letter case. A section for a path above the configured count is
    // still read and checked, but finish() leaves it out of the result.
    void pathSections() {
        static const std::regex kPath(R"(path([0-9]+))", std::regex::icase);
        for (const auto& section : qel::profile::sectionNames(file_)) {
            std::smatch m;
            if (!std::regex_match(section, m, kPath)) continue;
            int64_t p = number("[" + section + "]", m[1], 1, 15);
            // The reference points into the Builder's map, so keys missing from this section keep
            // what a preset, or the copy of path 1, put there.
            PathIdentity& id = b_.identity(static_cast<int>(p));
            for (const auto& [rawKey, v] : qel::profile::sectionEntries(file_, section)) {
                const std::string key = qel::text::asciiLower(rawKey);
                if (key == "type") id.cnc_type = v;
                else if (key == "mt") id.mt_type = v;
                else if (key == "series") id.series = v;
                else if (key == "version") id.version = v;
                else if (key == "addinfo") id.addinfo = static_cast<int16_t>(number(key, v, INT16_MIN, UINT16_MAX));
                else if (key == "max_axis") id.max_axis = static_cast<int16_t>(number(key, v, 1, 32));
                else if (key == "axes") id.axes = static_cast<int16_t>(number(key, v, 0, 99));
                else if (key == "axes_text") id.axes_text = v;
                else if (key == "spindles") id.spindles = static_cast<int16_t>(number(key, v, 0, 32));
                else bad(file_, "unknown key [" + section + "] " + rawKey);
            }
        }
    }

    void parameters() {
        static const std::regex kKey(R"(([0-9]{1,5})(?:@([0-9]{1,2}))?(?:\.([0-9]{1,2}))?)");
        Config& cfg = b_.out.config;
        for (const auto& [rawKey, v] : qel::profile::sectionEntries(file_, "parameters")) {
            // This key holds a list of numbers parted by commas or blanks. Numbers are added to
            // the set, so a file can extend the list of its preset but not shorten it.
            if (qel::text::asciiLower(rawKey) == "protected") {
                std::string list = v;
                std::replace(list.begin(), list.end(), ',', ' ');
                std::istringstream in(list);
                std::string item;
                while (in >> item) cfg.protected_parameters.insert(static_cast<int>(number("protected", item, 0, 65535)));
                continue;
            }
            std::smatch m;
            if (!std::regex_match(rawKey, m, kKey)) bad(file_, "bad parameter key " + rawKey);
            const int num = std::stoi(m[1]);
            // An explicit @0 or .0 is refused by the lower limit of 1, so zero here can only mean
            // that the part was absent.
            const int path = m[2].matched ? static_cast<int>(number(rawKey, m[2], 1, 15)) : 0;
            const int axis = m[3].matched ? static_cast<int>(number(rawKey, m[3], 1, 32)) : 0;
            // The width follows from the number alone; the file has no way to state it.
            const ParamType type = kByteParameters.count(num) ? ParamType::Byte : ParamType::Dword;
            const auto value = static_cast<int32_t>(number(rawKey, v, INT32_MIN, UINT32_MAX));
            Parameter& p = cfg.parameters[{path, num}];
            if (axis == 0) {
                // A key without an axis replaces the entire entry, including axis values read
                // before it.
                p = Parameter{type, false, {value}};
            } else {
                // The first axis key drops a plain value stored under the same number. After that,
                // axis keys add to one another.
                if (!p.axis) p = Parameter{type, true, {}};
                // Gaps are filled with zeros: if only axis 3 is given, with value 500, the list
                // becomes 0, 0, 500. The list never shrinks here, so axes may come in any order.
                if (p.values.size() < static_cast<std::size_t>(axis)) p.values.resize(static_cast<std::size_t>(axis), 0);
                p.values[static_cast<std::size_t>(axis - 1)] = value;
            }
        }
    }

    // Each value holds a table on one line with a bar between rows: "a|b" is stored as "a\nb\n".
    // An empty value stores an empty table, not a missing one.
    void data() {
        static const std::regex kKey(R"(([0-9]{1,3})(?:@([0-9]{1,2}))?)");
        for (const auto& [rawKey, v] : qel::profile::sectionEntries(file_, "data")) {
            std::smatch m;
            if (!std::regex_match(rawKey, m, kKey)) bad(file_, "bad data key " + rawKey);
            const int kind = static_cast<int>(number(rawKey, m[1], 1, 255));
            const int path = m[2].matched ? static_cast<int>(number(rawKey, m[2], 1, 15)) : 0;
            std::string lines;
            std::size_t start = 0;
            // start may equal the size, so a bar at the end yields one more empty row: "a|"
            // becomes "a\n\n". The loop ends because the last row sets start to size + 1. Without
            // the test for an empty value, that value would yield one blank row.
            while (start <= v.size() && !v.empty()) {
                std::size_t bar = v.find('|', start);
                if (bar == std::string::npos) bar = v.size();
                lines += v.substr(start, bar - start) + "\n";
                start = bar + 1;
            }
            // Common kinds go under path 0 even if the key names a path.
            b_.out.config.setData(kind, lines, isCommonDataKind(kind) ? 0 : path);
        }
    }

    void seed(const std::string& v) {
        std::string folder = v;
        if (folder.empty()) return;
        if (folder.front() != '/') {
            // A relative folder is taken from where the configuration file lies, not from the
            // working directory: "seed" in "conf/a.ini" becomes "conf/seed". For a preset that is
            // the preset's own folder.
            std::string base = file_.substr(0, file_.rfind('/') == std::string::npos ? 0 : file_.rfind('/'));
            folder = base.empty() ? folder : base + "/" + folder;
        }
        seedFolder(folder);
    }

private:
    void warn(const std::string& what) { b_.out.warnings.push_back(what); }

    // Broken down in the host's local time zone, as now() does for the system clock.
    static DateTime dateOf(const struct stat& st) {
        std::tm tm{};
        std::time_t t = st.st_mtime;
        ::localtime_r(&t, &tm);
        return DateTime{static_cast<int16_t>(tm.tm_year + 1900), static_cast<int16_t>(tm.tm_mon + 1),
                        static_cast<int16_t>(tm.tm_mday), static_cast<int16_t>(tm.tm_hour),
                        static_cast<int16_t>(tm.tm_min), static_cast<int16_t>(tm.tm_sec)};
    }

    // Entries of a host folder in name order, with their lstat; symbolic links are skipped.
    std::vector<std::pair<std::string, struct stat>> entries(const std::string& host) {
        std::vector<std::pair<std::string, struct stat>> out;
        DIR* d = ::opendir(host.c_str());
        if (!d) bad(file_, "cannot read seed folder " + host + ": " + qel::systemErrorText(errno));
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            // An entry that cannot be examined, for instance because it vanished after readdir
            // returned it, is left out without a warning.
            if (::lstat((host + "/" + name).c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                warn("symbolic link not followed: " + host + "/" + name);
                continue;
            }
            out.emplace_back(name, st);
        }
        ::closedir(d);
        // readdir promises no order. Sorting makes the order of files and warnings, and which of
        // two clashing names gets reported, the same on each run.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return out;
    }

    std::string readHostFile(const std::string& path, const struct stat& st) {
        if (static_cast<std::size_t>(st.st_size) > kMaxSeedFile) bad(file_, "seed file too large: " + path);
        // O_NOFOLLOW makes the open fail if the entry has become a symbolic link since entries()
        // examined it.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) bad(file_, "cannot read " + path + ": " + qel::systemErrorText(errno));
        std::string bytes;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.append(buf, static_cast<std::size_t>(n));
            // The file may have grown since its size was taken, so the limit is applied again to
            // the bytes actually read, which keeps memory use bounded.
            if (bytes.size() > kMaxSeedFile) break;
        }
        ::close(fd);
        return bytes;
    }

    // Walks a host folder depth first and collects CNC paths in the Builder; the simulator is not
    // touched until applySetup(). cncFolder must end in a slash, since names are simply appended
    // to it.
    void seedTree(const std::string& host, const std::string& cncFolder, bool card) {
        for (const auto& [name, st] : entries(host)) {
            const std::string hostPath = host + "/" + name;
            if (S_ISDIR(st.st_mode)) {
                if (card) {
                    warn("the card holds no folders: " + hostPath);
                    continue;
                }
                if (!Storage::validName(name)) bad(file_, "seed folder name the CNC refuses: " + hostPath);
                // The folder is recorded before its contents, so parents precede children in the
                // list and an empty folder is kept as well.
                b_.out.folders.push_back(cncFolder + name + "/");
                seedTree(hostPath, cncFolder + name + "/", false);
            } else if (S_ISREG(st.st_mode)) {
                // Card names are stored in upper case, matching putCardFile() and cardFile(),
                // which convert the name they are given before using it.
                std::string cncName = card ? qel::text::asciiUpper(name) : name;
                if (!(card ? validCardName(cncName) : Storage::validName(cncName)))
                    bad(file_, "seed file name the CNC refuses: " + hostPath);
                // A program is kept, and listed, by its number without leading zeros.
                if (!card) {
                    if (auto kept = withoutLeadingZeros(cncName)) cncName = *kept;
                }
                const std::string cncPath = cncFolder + cncName;
                // The clash is looked for after the name has been converted, since different host
                // names can meet in one CNC name, such as "a.txt" and "A.TXT" on the card. The
                // list also holds files seeded by a preset, so a file cannot replace a program its
                // preset supplied.
                if (std::any_of(b_.out.files.begin(), b_.out.files.end(),
                                [&](const auto& f) { return f.first == cncPath; }))
                    bad(file_, "seed file names a program another one names: " + hostPath);
                FileData f;
                f.bytes = readHostFile(hostPath, st);
                f.comment = headerComment(f.bytes);
                f.created = f.modified = dateOf(st);
                b_.out.files.emplace_back(cncPath, std::move(f));
            } else {
                warn("not a file or folder: " + hostPath);
            }
        }
    }

    void seedFolder(const std::string& folder) {
        static const std::regex kData(R"(data_([0-9]{1,3})(?:@([0-9]{1,2}))?\.txt)");
        for (const auto& [name, st] : entries(folder)) {
            const std::string hostPath = folder + "/" + name;
            std::smatch m;
            if (S_ISDIR(st.st_mode) && (name == kProgramDrive || name == kCardDrive)) {
                seedTree(hostPath, "//" + name + "/", name == kCardDrive);
            } else if (S_ISREG(st.st_mode) && std::regex_match(name, m, kData)) {
                const int kind = static_cast<int>(number(name, m[1], 1, 255));
                const int path = m[2].matched ? static_cast<int>(number(name, m[2], 1, 15)) : 0;
                std::string lines;
                std::string text = readHostFile(hostPath, st);
                std::size_t start = 0;
                while (start < text.size()) {
                    std::size_t end = text.find('\n', start);
                    if (end == std::string::npos) end = text.size();
                    std::string line = text.substr(start, end - start);
                    // Carriage returns go first, so a line holding only "\r" counts as empty and
                    // "%\r" as a lone percent sign. Both kinds are dropped: "%\r\nA\r\n\r\nB" is
                    // stored as "A\nB\n". Blank rows written inside a [data] value are kept, by
                    // contrast.
                    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
                    if (!line.empty() && line != "%") lines += line + "\n";
                    start = end + 1;
                }
                b_.out.config.setData(kind, lines, isCommonDataKind(kind) ? 0 : path);
            } else {
                warn("not part of a seed: " + hostPath);
            }
        }
    }

    std::string file_;
    Builder& b_;
};

// stat follows symbolic links, so a configuration file may be a link to a regular file, unlike the
// entries of a seed folder.
bool readable(const std::string& file) {
    struct stat st;
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), R_OK) == 0;
}

std::string presetFile(const std::string& name, const std::string& presetFolder) {
    // The pattern admits neither slash nor dot, so the name stays a single file name inside the
    // preset folder.
    static const std::regex kName(R"([A-Za-z0-9_-]{1,64})");
    if (!std::regex_match(name, kName)) throw SetupError("bad preset name \"" + name + "\"");
    std::string file = presetFolder + "/" + name + ".ini";
    if (!readable(file)) throw SetupError("no preset \"" + name + "\" in " + presetFolder);
    return file;
}

// Applies the preset first and the file's own settings second, both to the same Builder, so the
// file wins where both set a value. The recursion goes one level deep at most.
void readInto(const std::string& file, Builder& b, const std::string& presetFolder, bool isPreset) {
    if (!readable(file)) throw SetupError("cannot read " + file);
    FileReader r(file, b);
    if (!isPreset) {
        // Fetched ahead of machine(), because the preset must be applied first wherever the key
        // stands in the section.
        std::string preset = qel::profile::readString(file, "machine", "preset", "");
        if (!preset.empty()) readInto(presetFile(preset, presetFolder), b, presetFolder, true);
    }
    r.machine(isPreset);
    r.pathSections();
    r.parameters();
    r.data();
    // Checked last, but a throw still discards the whole setup, as the Builder is local to the
    // caller. No leading zero is allowed, so "path01" is refused here although pathSections()
    // reads it as path 1.
    static const std::regex kKnown(R"(machine|parameters|data|path([1-9]|1[0-5]))", std::regex::icase);
    for (const auto& section : qel::profile::sectionNames(file))
        if (!std::regex_match(section, kKnown)) throw SetupError(file + ": unknown section [" + section + "]");
}

// Moves the result out of the Builder, which must not be used afterwards.
MachineSetup finish(Builder& b) {
    std::vector<PathIdentity> paths;
    // Counting up from 1 creates path 1 before the others, so paths without a section copy its
    // final identity. With paths = 3 and only [path1] given, all three are alike.
    for (int p = 1; p <= b.paths; ++p) paths.push_back(b.identity(p));
    b.out.config.paths = std::move(paths);
    return std::move(b.out);
}

}  // namespace

MachineSetup loadMachineFile(const std::string& file, const std::string& presetFolder) {
    Builder b;
    readInto(file, b, presetFolder, false);
    return finish(b);
}

MachineSetup loadPreset(const std::string& name, const std::string& presetFolder) {
    Builder b;
    readInto(presetFile(name, presetFolder), b, presetFolder, true);
    return finish(b);
}

// Prefers an existing folder beside the application, then the one fixed at build time if that
// macro is defined. Otherwise the path is returned without proof that it exists, and presetFile()
// reports the missing preset.
std::string defaultPresetFolder() {
    auto app = qel::folders::applicationFolder();
    if (app.ok()) {
        std::string folder = app.path + "/cncsim-presets";
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
    }
#ifdef CNCSIM_SOURCE_PRESETS
    return CNCSIM_SOURCE_PRESETS;
#else
    return app.ok() ? app.path + "/cncsim-presets" : "cncsim-presets";
#endif
}

// The configuration goes in first, since it prepares storage for the configured paths, then
// folders, then the files inside them. Warnings in the setup are left for the caller to show.
void applySetup(Sim& sim, const MachineSetup& setup) {
    sim.configure(setup.config);
    for (const auto& f : setup.folders) sim.makeFolder(f);
    for (const auto& [path, data] : setup.files) sim.putFile(path, data);
}

}  // namespace cncsim
