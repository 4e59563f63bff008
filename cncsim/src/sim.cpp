// The public test API and the machine helpers.
#include <ctime>
#include <sys/socket.h>

#include <algorithm>

#include "impl.h"
#include "platform/textutil.h"

namespace cncsim {

// ---- Machine helpers ----

bool isCommonDataKind(int kind) {
    // Tables of these kinds belong to the whole machine. The setup code stores them under path 0
    // whatever path was named.
    switch (kind) {
    case 12: case 13: case 14: case 15: case 19: case 20: case 21: case 25: return true;
    default: return false;
    }
}

// The caller must hold mu. Brings the path list to between 1 and 15 entries, then readies storage
// and run state to match, so it has to run after cfg has been replaced.
void Sim::Impl::applyConfigLocked() {
    if (cfg.paths.empty()) cfg.paths.resize(1);
    if (cfg.paths.size() > 15) cfg.paths.resize(15);
    storage.ensurePaths(pathCount());
    // Indexing creates a missing state with defaults and leaves an existing one alone, so a new
    // configuration does not reset main programs or running flags.
    for (int p = 1; p <= pathCount(); ++p) paths[p];
}

// With a fixed clock, time stands still between commits and moves on one second with each, which
// makes timestamps repeatable. Otherwise it is the host's local time.
DateTime Sim::Impl::now() {
    std::tm tm{};
    if (cfg.clock.fixed) {
        const DateTime& s = cfg.clock.start;
        tm.tm_year = s.year - 1900;
        tm.tm_mon = s.month - 1;
        tm.tm_mday = s.day;
        tm.tm_hour = s.hour;
        tm.tm_min = s.minute;
        // Seconds may pass 59 here; timegm carries the excess over. A start of 23:59:58 with 3
        // commits gives 00:00:01 on the next day. Using the UTC functions both ways keeps the
        // host's time zone out of the result.
        tm.tm_sec = s.second + static_cast<int>(commits);
        std::time_t t = ::timegm(&tm);
        ::gmtime_r(&t, &tm);
    } else {
        std::time_t t = std::time(nullptr);
        ::localtime_r(&t, &tm);
    }
    return DateTime{static_cast<int16_t>(tm.tm_year + 1900), static_cast<int16_t>(tm.tm_mon + 1),
                    static_cast<int16_t>(tm.tm_mday),        static_cast<int16_t>(tm.tm_hour),
                    static_cast<int16_t>(tm.tm_min),         static_cast<int16_t>(tm.tm_sec)};
}

// Reads the time before counting, so the first commit carries the start time itself and the second
// is one second later.
DateTime Sim::Impl::commitTime() {
    DateTime t = now();
    ++commits;
    return t;
}

// An entry for the path itself wins over the common one under path 0. The pointer leads into cfg,
// so it is good only while the lock is held and the parameters stay unchanged.
const Parameter* Sim::Impl::parameter(int path, int number) const {
    auto it = cfg.parameters.find({path, number});
    if (it == cfg.parameters.end()) it = cfg.parameters.find({0, number});
    return it == cfg.parameters.end() ? nullptr : &it->second;
}

int32_t Sim::Impl::parameterValue(int path, int number, int32_t fallback) const {
    const Parameter* p = parameter(path, number);
    if (!p || p->values.empty()) return fallback;
    // For a parameter with axis values this is the value of the first axis.
    return p->values.front();
}

// Maps program numbers to nodes in ascending order, skipping folders and names that give no
// positive number. The nodes still belong to the storage tree, so the pointers must not outlive
// the lock. If two names give the same number, the one visited later is kept.
std::map<int32_t, Node*> Sim::Impl::programs(int path) {
    std::map<int32_t, Node*> out;
    Node* dir = storage.programFolder(path);
    if (!dir) return out;
    for (auto& [name, node] : dir->children) {
        if (node->folder) continue;
        int32_t n = programNumberOf(name);
        if (n > 0) out[n] = node.get();
    }
    return out;
}

// ---- Public API ----

Sim::Sim(Config config, SimClock clock) : impl_(std::make_unique<Impl>(std::move(clock))) { configure(config); }

Sim::~Sim() { stop(); }

uint16_t Sim::start(const std::string& bindAddress, uint16_t port) { return impl_->start(bindAddress, port); }

void Sim::stop() { impl_->stop(); }

void Sim::down() { impl_->takeDown(); }

void Sim::up() { impl_->bringUp(); }

uint16_t Sim::port() const {
    std::lock_guard lock(impl_->mu);
    return impl_->boundPort;
}

bool Sim::running() const {
    std::lock_guard lock(impl_->mu);
    return impl_->started;
}

// Replaces the entire configuration, including parameters and data tables set one by one through
// setParameter() and setData(). Stored files are not part of it.
void Sim::configure(const Config& config) {
    std::lock_guard lock(impl_->mu);
    impl_->cfg = config;
    impl_->applyConfigLocked();
}

Config Sim::config() const {
    std::lock_guard lock(impl_->mu);
    return impl_->cfg;
}

bool Sim::putFile(const std::string& path, const FileData& data) {
    // Parsing needs no shared state, so it is done before the lock is taken.
    auto p = Storage::parse(path);
    if (!p) return false;
    std::lock_guard lock(impl_->mu);
    return impl_->storage.put(*p, data);
}

std::optional<FileData> Sim::file(const std::string& path) const {
    auto p = Storage::parse(path);
    if (!p || p->isFolder) return std::nullopt;
    std::lock_guard lock(impl_->mu);
    const Node* n = impl_->storage.find(*p);
    if (!n || n->folder) return std::nullopt;
    // Returns a copy, so the caller can keep it after the lock is released.
    return n->file;
}

bool Sim::removeFile(const std::string& path) {
    auto p = Storage::parse(path);
    if (!p) return false;
    std::lock_guard lock(impl_->mu);
    return impl_->storage.remove(*p);
}

bool Sim::makeFolder(const std::string& path) {
    auto p = Storage::parse(path);
    if (!p || !p->isFolder) return false;
    std::lock_guard lock(impl_->mu);
    return impl_->storage.makeFolders(*p) != nullptr;
}

std::vector<std::string> Sim::list(const std::string& folder) const {
    std::vector<std::string> out;
    std::lock_guard lock(impl_->mu);
    const Node* n = impl_->storage.folder(folder);
    if (!n) return out;
    // The trailing slash is the only mark that tells a folder from a file in the result;
    // cardFiles() relies on it.
    for (const auto& [name, child] : n->children) out.push_back(child->folder ? name + "/" : name);
    return out;
}

// Stores text as a program in the folder of the given path. Number and path are checked before
// commitTime(), so a call refused for either does not advance the fixed clock.
bool Sim::putProgram(int path, int32_t number, const std::string& text, bool protect) {
    if (number <= 0) return false;
    std::lock_guard lock(impl_->mu);
    if (path < 1 || path > impl_->pathCount()) return false;
    FileData f;
    f.bytes = text;
    // A missing final line end is added, so program() may return one character more than was put
    // in. Empty text stays empty.
    if (!f.bytes.empty() && f.bytes.back() != '\n') f.bytes += '\n';
    f.comment = headerComment(text);
    f.created = f.modified = impl_->commitTime();
    f.protect = protect;
    auto p = Storage::parse(Storage::pathFolder(path) + programName(number));
    return p && impl_->storage.put(*p, f);
}

// No lock is taken here because file() takes it.
std::optional<std::string> Sim::program(int path, int32_t number) const {
    auto f = file(Storage::pathFolder(path) + programName(number));
    if (!f) return std::nullopt;
    return f->bytes;
}

std::vector<int32_t> Sim::programNumbers(int path) const {
    std::lock_guard lock(impl_->mu);
    std::vector<int32_t> out;
    for (auto& [n, node] : impl_->programs(path)) out.push_back(n);
    return out;
}

void Sim::setMainProgram(int path, int32_t number) {
    std::lock_guard lock(impl_->mu);
    impl_->setMainNumberLocked(path, number);
}

int32_t Sim::mainProgram(int path) const {
    std::lock_guard lock(impl_->mu);
    // Looked up with find, as indexing would add a state for an unknown path. Such a path reports
    // 0, the same as one whose main program has been reset.
    auto it = impl_->paths.find(path);
    return it == impl_->paths.end() ? 0 : it->second.main;
}

void Sim::setRunning(int path, bool running, int32_t subprogram) {
    std::lock_guard lock(impl_->mu);
    auto& st = impl_->pathState(path);
    st.running = running;
    // A path that is not running has no subprogram, so the argument is ignored when running is
    // false.
    st.sub = running ? subprogram : 0;
}

// Inserts a node straight into the tree without Storage::put, so the name is not checked here. The
// parent folder must already exist, and an entry of the same name is never overwritten.
bool Sim::putRawEntry(const std::string& folder, const std::string& name, const FileData& data, bool isFolder) {
    auto p = Storage::parse(folder);
    if (!p || !p->isFolder) return false;
    std::lock_guard lock(impl_->mu);
    Node* dir = impl_->storage.find(*p);
    if (!dir || dir->children.count(name)) return false;
    auto n = std::make_unique<Node>();
    n->folder = isFolder;
    if (!isFolder) n->file = data;
    dir->children.emplace(name, std::move(n));
    return true;
}

void Sim::setMainPath(int path, const std::string& cncPath) {
    std::lock_guard lock(impl_->mu);
    impl_->setMainPathLocked(path, cncPath);
}

std::string Sim::mainPath(int path) const {
    std::lock_guard lock(impl_->mu);
    return impl_->mainPathOf(path);
}

void Sim::setCurrentFolders(int path, const std::string& fore, const std::string& back) {
    std::lock_guard lock(impl_->mu);
    auto& st = impl_->pathState(path);
    st.fore = fore;
    st.back = back;
}

bool Sim::putCardFile(const std::string& name, const FileData& data) {
    std::string upper = qel::text::asciiUpper(name);
    if (!validCardName(upper)) return false;
    std::lock_guard lock(impl_->mu);
    // The parse result is used without a test, so validCardName() must accept only names that
    // Storage::parse() accepts too.
    return impl_->storage.put(*Storage::parse("//MEMCARD/" + upper), data);
}

std::optional<FileData> Sim::cardFile(const std::string& name) const {
    std::string upper = qel::text::asciiUpper(name);
    if (!validCardName(upper)) return std::nullopt;
    return file("//MEMCARD/" + upper);
}

std::vector<std::string> Sim::cardFiles() const {
    std::vector<std::string> out;
    for (auto& n : list("//MEMCARD/"))
        if (n.empty() || n.back() != '/') out.push_back(n);
    return out;
}

void Sim::setData(int kind, const std::string& lines, int path) {
    std::lock_guard lock(impl_->mu);
    // The table is kept in cfg, so config() returns it and configure() replaces it.
    impl_->cfg.data[impl_->dataKey(path, kind)] = lines;
}

std::optional<std::string> Sim::data(int kind, int path) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->cfg.data.find(impl_->dataKey(path, kind));
    if (it == impl_->cfg.data.end()) return std::nullopt;
    return it->second;
}

void Sim::removeData(int kind, int path) {
    std::lock_guard lock(impl_->mu);
    impl_->cfg.data.erase(impl_->dataKey(path, kind));
}

void Sim::setParameter(int number, const Parameter& p, int path) {
    std::lock_guard lock(impl_->mu);
    impl_->cfg.setParameter(number, p, path);
}

void Sim::protectParameter(int number, bool on) {
    std::lock_guard lock(impl_->mu);
    if (on) impl_->cfg.protected_parameters.insert(number);
    else impl_->cfg.protected_parameters.erase(number);
}

// The areas lie one after another in a single array. A write that would cross the end of its area
// is refused as a whole, since it would spill into the next: two bytes at kPmcAreaBytes - 2 fit,
// three do not.
bool Sim::setPmc(int area, int offset, const std::string& bytes) {
    if (area < 0 || area >= kPmcAreas || offset < 0 ||
        static_cast<std::size_t>(offset) + bytes.size() > static_cast<std::size_t>(kPmcAreaBytes))
        return false;
    std::lock_guard lock(impl_->mu);
    std::copy(bytes.begin(), bytes.end(),
              impl_->pmc.begin() + static_cast<std::ptrdiff_t>(area * kPmcAreaBytes + offset));
    return true;
}

std::string Sim::pmc(int area, int offset, int count) const {
    if (area < 0 || area >= kPmcAreas || offset < 0 || count < 0 || offset + count > kPmcAreaBytes) return {};
    std::lock_guard lock(impl_->mu);
    auto begin = impl_->pmc.begin() + static_cast<std::ptrdiff_t>(area * kPmcAreaBytes + offset);
    return std::string(begin, begin + count);
}

// Empties storage, PMC memory and run state but leaves cfg alone, so parameters and data tables
// survive.
void Sim::resetStorage() {
    std::lock_guard lock(impl_->mu);
    impl_->storage.clear();
    std::fill(impl_->pmc.begin(), impl_->pmc.end(), 0);
    for (auto& [p, st] : impl_->paths) {
        st.main = 0;
        st.mainPath.clear();
        st.fore.clear();
        st.back.clear();
        st.running = false;
        st.sub = 0;
    }
    // Puts the fixed clock back to its start time.
    impl_->commits = 0;
    // Must follow clear(), so that storage is prepared for the configured paths again.
    impl_->applyConfigLocked();
}

std::vector<StorageSummary> Sim::storageSummary() const {
    std::lock_guard lock(impl_->mu);
    std::vector<StorageSummary> out;
    for (const auto& d : impl_->storage.drives()) {
        StorageSummary s;
        s.drive = d;
        impl_->storage.usage(d, s.files, s.bytes);
        s.folders = impl_->storage.folderCount(d);
        out.push_back(s);
    }
    return out;
}

// The listener is brought in line with the fault list under the same lock, so no other thread
// holding that lock sees one changed without the other. Removing and clearing faults do the same.
FaultId Sim::addFault(const Fault& fault) {
    std::lock_guard lock(impl_->mu);
    FaultId id = impl_->faults.add(fault);
    impl_->syncListenerLocked();
    return id;
}

void Sim::removeFault(FaultId id) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.remove(id);
    impl_->syncListenerLocked();
}

void Sim::clearFaults() {
    std::lock_guard lock(impl_->mu);
    impl_->faults.clear();
    impl_->syncListenerLocked();
    // Wakes threads waiting on cv so that they look at the emptied fault list.
    impl_->cv.notify_all();
}

std::vector<std::pair<FaultId, Fault>> Sim::faults() const {
    std::lock_guard lock(impl_->mu);
    impl_->syncListenerLocked();
    return impl_->faults.list();
}

std::vector<SessionInfo> Sim::sessions() const {
    std::lock_guard lock(impl_->mu);
    std::vector<SessionInfo> out;
    for (const auto& [id, s] : impl_->sessions) {
        SessionInfo i;
        i.id = id;
        i.handle = s->handle;
        i.path = s->path;
        i.ready = s->ready;
        i.transfer = s->transfer == Transfer::Download ? "download" : s->transfer == Transfer::Upload ? "upload" : "";
        i.requests = s->requests;
        i.held = s->held;
        out.push_back(i);
    }
    return out;
}

// Returns at once if the count already matches, and false if it does not match by the timeout. The
// lock is released while waiting. The test is for equality and runs only on waking, so a count
// that holds just briefly can be missed.
bool Sim::waitForSessionCount(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mu);
    return impl_->cv.wait_for(lock, timeout, [&] { return impl_->sessions.size() == count; });
}

void Sim::closeSession(uint64_t id) {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->sessions.find(id);
    // An unknown id is ignored, as the session may have ended since the caller listed it.
    if (it == impl_->sessions.end()) return;
    impl_->killLocked(*it->second);
}

void Sim::releaseHeld() {
    {
        std::lock_guard lock(impl_->mu);
        for (auto& [id, s] : impl_->sessions)
            if (s->held) s->released = true;
    }
    // Notified after the lock is released, so woken threads do not run straight into a mutex still
    // held here. The flags were set under the lock, so a waiter that tests them under it cannot
    // miss the change.
    impl_->cv.notify_all();
}

void Sim::closeAllSessions() {
    std::lock_guard lock(impl_->mu);
    // The loop walks the map while calling killLocked(), so that function must not erase sessions
    // from it.
    for (auto& [id, s] : impl_->sessions) impl_->killLocked(*s);
}

std::vector<JournalEntry> Sim::journal() const {
    std::lock_guard lock(impl_->mu);
    // Copied under the lock, so the result is a snapshot that later entries do not alter.
    return {impl_->journal.begin(), impl_->journal.end()};
}

void Sim::clearJournal() {
    std::lock_guard lock(impl_->mu);
    impl_->journal.clear();
}

}  // namespace cncsim
