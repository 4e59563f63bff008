/*
 * Stands in for the server and the journal with maps from path to bytes or record text, so a test
 * can set up state, run the code and inspect what is left. Server operations that reach the files
 * first pass through call, which logs them and may answer with a fault, and only then touch the
 * files. Journal records and copies take their names from one shared counter, and setting a record
 * aside also moves the copies its text names out of reach.
 */
#include "fakeport.h"

#include <algorithm>

namespace qel::trees::test {
namespace {

// Keeps the trailing slash: "/a/b.nc" gives "/a/" here and "b.nc" from leafOf. Without a slash,
// rfind's npos plus 1 wraps to 0, so the folder is empty and the leaf is the whole path.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

Reply okReply(int code) {
    Reply r;
    r.done = true;
    r.code = code;
    r.text = std::to_string(code) + " Done.";
    return r;
}

// Leaves done at its default, unlike okReply; list sets it afterwards.
Reply refusal(int code, const std::string& text) {
    Reply r;
    r.code = code;
    r.text = std::to_string(code) + " " + (text.empty() ? "Refused." : text);
    return r;
}

Reply lostLine() {
    Reply r;
    r.lineLost = true;
    r.text = "The server closed the connection. [12030]";
    return r;
}

int FakeServer::count(const std::string& verb) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.verb == verb; }));
}

// Matches either name of a rename, which is logged once under RNFR.
bool FakeServer::made(const std::string& verb, const std::string& path) const {
    return std::any_of(calls.begin(), calls.end(),
                       [&](const Call& c) { return c.verb == verb && (c.path == path || c.to == path); });
}

std::optional<Reply> FakeServer::call(const std::string& verb, const std::string& path, const std::string& to) {
    calls.push_back({verb, path, to, phase_});
    // The hook runs after logging but before the fault check and the effect, so it sees the files
    // as they were and can still change them or the fault.
    if (before) before(calls.back());
    if (fault) return fault(calls.back());
    return std::nullopt;
}

Reply FakeServer::store(const std::string& path, const std::string& bytes) {
    if (auto r = call("STOR", path)) return *r;
    // A cut store still replaces the old file, leaving only the first bytes under the path.
    if (cutStore) {
        files[path] = bytes.substr(0, cutStore->first);
        Reply r = cutStore->second;
        r.taken = true;
        return r;
    }
    files[path] = bytes;
    return okReply(226);
}

Reply FakeServer::retrieve(const std::string& path, int64_t bound, std::string& bytes) {
    bytes.clear();
    if (auto r = call("RETR", path)) return *r;
    const auto it = files.find(path);
    if (it == files.end()) return refusal(550, "No such file.");
    std::string all = it->second;
    // Shortened before the bound is checked, so a file over the bound can pass once cut.
    if (shortRetr && *shortRetr < all.size()) all.resize(*shortRetr);
    // A negative bound means no limit, and a size equal to it passes. With 10 bytes and a bound of
    // 4, the caller gets the first 4 and tooLarge.
    if (bound >= 0 && static_cast<int64_t>(all.size()) > bound) {
        bytes = all.substr(0, static_cast<std::size_t>(bound));
        Reply r = refusal(150, "Opening data connection.");
        r.tooLarge = true;
        return r;
    }
    bytes = all;
    return okReply(226);
}

Reply FakeServer::rename(const std::string& from, const std::string& to) {
    if (auto r = call("RNFR", from, to)) return *r;
    const auto it = files.find(from);
    if (it == files.end()) return refusal(550, "No such file.");
    if (!ontoFile && files.count(to)) return refusal(550, "File exists.");
    files[to] = it->second;
    files.erase(from);
    return okReply(250);
}

Reply FakeServer::remove(const std::string& path) {
    if (auto r = call("DELE", path)) return *r;
    if (!files.erase(path)) return refusal(550, "No such file.");
    return okReply(250);
}

Listing FakeServer::list(const std::string& path) {
    Listing l;
    // Only the part up to the last slash counts: "/sub/" lists that folder, "/sub" lists "/".
    const std::string folder = folderOf(path);
    if (auto r = call("LIST", folder)) {
        l.reply = *r;
        return l;
    }
    for (const auto& [name, bytes] : files)
        if (folderOf(name) == folder && !unlisted.count(name))
            l.rows.push_back({leafOf(name), false, static_cast<int64_t>(bytes.size()), false});
    for (const std::string& f : folders)
        if (folderOf(f) == folder && !unlisted.count(f)) l.rows.push_back({leafOf(f), true, 0, false});
    l.skipped = skipLine;
    // Any 2xx code succeeds (226 / 100 is 2); the rows stay filled even when the code is a
    // refusal.
    l.reply = listCode / 100 == 2 ? okReply(listCode) : refusal(listCode, "No files found.");
    l.reply.done = true;
    return l;
}

Reply FakeServer::size(const std::string& path, int64_t& size) {
    // Stays -1 on every failure, so an unknown size differs from an empty file's 0.
    size = -1;
    if (auto r = call("SIZE", path)) return *r;
    if (!sizeKnown) return refusal(502, "Command not implemented.");
    const auto it = files.find(path);
    if (it == files.end()) return refusal(550, "No such file.");
    size = static_cast<int64_t>(it->second.size());
    return okReply(213);
}

std::vector<Leftover> FakeJournal::leftovers() const {
    std::vector<Leftover> out;
    // Paths sort as text, so "/journal/10.rec" comes before "/journal/2.rec".
    for (const auto& [path, data] : recordsByPath) {
        Leftover left;
        parseRecord(data, left);
        out.push_back(left);
    }
    return out;
}

std::string FakeJournal::record(const Leftover& left, std::string& why) {
    if (!canRecord) {
        why = "The journal of temporary files /journal cannot record it.";
        return {};
    }
    // The number is shared with copyBytes: a record then a copy give 1.rec and 2.copy. A refused
    // record uses none.
    const std::string path = "/journal/" + std::to_string(++next_) + ".rec";
    recordsByPath[path] = recordText(left);
    return path;
}

std::string FakeJournal::copyBytes(const std::string& bytes, Proof& proof, std::string& why) {
    const std::string path = "/journal/" + std::to_string(++next_) + ".copy";
    copies[path] = {bytes};
    proof = proofOf(bytes);
    return path;
}

CopyState FakeJournal::readCopy(const std::string& path, const Proof& proof, std::string& bytes) {
    bytes.clear();
    if (path.empty()) return CopyState::None;
    const auto it = copies.find(path);
    if (it == copies.end()) return CopyState::Missing;
    // A state preset by the test wins over the proof check, and bytes stays empty. Unchecked and
    // Mismatch below do hand the bytes over.
    if (it->second.state != CopyState::Good) return it->second.state;
    bytes = it->second.bytes;
    if (!proof.known()) return CopyState::Unchecked;
    return proofOf(bytes) == proof ? CopyState::Good : CopyState::Mismatch;
}

std::string FakeJournal::keepCopy(const std::string& path) {
    const auto it = copies.find(path);
    if (it == copies.end()) return {};
    const std::string to = path + ".kept";
    // Only the new name is remembered; the bytes go with the erased entry.
    kept.push_back(to);
    copies.erase(it);
    return to;
}

std::vector<JournalRecord> FakeJournal::records() {
    std::vector<JournalRecord> out;
    for (const auto& [path, data] : recordsByPath) out.push_back({path, data, damaged.count(path) > 0});
    return out;
}

std::string FakeJournal::setAside(const std::string& record, std::vector<std::string>& keptCopies, bool& gone) {
    const auto it = recordsByPath.find(record);
    // Gone covers an unknown record and one that setAsideMeanwhile lists; the copies are then left
    // alone.
    gone = it == recordsByPath.end() || setAsideMeanwhile.count(record) > 0;
    if (gone) {
        // Another start's: set aside as it read the records.
        if (it != recordsByPath.end()) {
            aside.insert(record + ".unread");
            recordsByPath.erase(it);
        }
        return {};
    }
    // A copy belongs to the record when the record's text contains its path. Names are gathered
    // first because erasing here would invalidate the loop's iterator.
    for (const auto& [path, copy] : copies)
        if (it->second.find(path) != std::string::npos) keptCopies.push_back(path + ".kept");
    for (const std::string& k : keptCopies) {
        // Drops the 5 characters of ".kept" to get back the key: "/journal/2.copy.kept" becomes
        // "/journal/2.copy".
        copies.erase(k.substr(0, k.size() - 5));
        kept.push_back(k);
    }
    aside.insert(record + ".unread");
    recordsByPath.erase(it);
    return record + ".unread";
}

}  // namespace qel::trees::test
