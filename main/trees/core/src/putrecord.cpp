// The journal's record of a name a put makes (see putrecord.h).
#include "trees/putrecord.h"

#include "ftpclient_putnames.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

namespace qel::trees {
namespace {

// A record's first line in its present form, "key=value" lines after it. The earlier forms: three
// lines (kind, path, program), and "put" with seven (kind, path, program, type, the copies).
constexpr const char* kRecordForm = "put 2";
// Matched against the whole first line, so "put 2" is never taken for this form although it starts
// with the same word.
constexpr const char* kEarlierForm = "put";

// What follows the last line break counts as a line even when empty: "a\nb" gives two lines, "a\n"
// gives "a" and "", and empty data gives one empty line. So the result is never empty, which lets
// readLeniently drop the last line unasked.
std::vector<std::string> splitLines(const std::string& data) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = data.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(data.substr(from, at - from));
    lines.push_back(data.substr(from));
    return lines;
}

// The folder keeps its final "/": "/p/x" splits into "/p/" and "x". Without any "/", npos + 1
// wraps to 0, so the folder is empty and the leaf is the whole text.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// An absolute server path of plain components: no empty one, no "." or "..", no control
// characters, no "/" at its end.
bool plainServerPath(const std::string& path) {
    // The length is tested first, so path[0] and back() exist; "/" alone is refused too.
    if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and taken for
    // control characters.
    for (char ch : path)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
    // Starts after the leading "/". For "/a//b" the parts are "a", then an empty one, which is
    // refused; the last part sets from past size() and ends the loop.
    for (std::size_t from = 1; from <= path.size();) {
        std::size_t at = path.find('/', from);
        if (at == std::string::npos) at = path.size();
        const std::string part = path.substr(from, at - from);
        if (part.empty() || part == "." || part == "..") return false;
        from = at + 1;
    }
    return true;
}

std::string proofText(const Proof& proof) {
    return proof.known() ? std::to_string(proof.size) + " " + proof.digest : std::string();
}

// "<size> <64 lower-case hex digits>", or "" for none.
bool parseProof(const std::string& text, Proof& proof) {
    proof = {};
    if (text.empty()) return true;
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos || blank == 0) return false;
    int64_t size = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + blank, size);
    // from_chars stops at the first character that is no digit without an error, so only the test
    // of end refuses "12x"; "-5" does parse, and the sign test refuses it.
    if (error != std::errc() || end != text.data() + blank || size < 0) return false;
    proof = {size, text.substr(blank + 1)};
    return proof.known() && proof.digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The present form's fields, each once.
bool parseFields(const std::vector<std::string>& lines, std::map<std::string, std::string>& fields) {
    static const char* const keys[] = {"kind",       "path",  "target",      "type", "sent",
                                       "sent-proof", "older", "older-proof", "ways"};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t eq = lines[i].find('=');
        if (eq == std::string::npos) return false;
        const std::string key = lines[i].substr(0, eq);
        if (std::find(std::begin(keys), std::end(keys), key) == std::end(keys) ||
            !fields.emplace(key, lines[i].substr(eq + 1)).second)
            return false;
    }
    return true;
}

// The names and the type of the present form's fields (the proofs and the ways are read apart).
void takeFields(std::map<std::string, std::string>& f, Leftover& left) {
    // operator[] gives an absent key an empty value, so a field left out reads as "". Any type but
    // "text" counts as binary here; parseRecord refuses other types beforehand, readLeniently does
    // not.
    left.kind = f["kind"];
    left.path = f["path"];
    left.target = f["target"];
    left.text = f["type"] == "text";
    left.sent = f["sent"];
    left.older = f["older"];
}

}  // namespace

std::string recordText(const Leftover& left) {
    // The values go in as they are, so none may hold a line break. No break ends the text either,
    // since parseFields would refuse the empty line after it.
    std::string data = std::string(kRecordForm) + "\nkind=" + left.kind + "\npath=" + left.path +
                       "\ntarget=" + left.target + "\ntype=" + (left.text ? "text" : "binary");
    // An unknown proof is written as an empty value, which parseProof takes as none.
    if (!left.sent.empty()) data += "\nsent=" + left.sent + "\nsent-proof=" + proofText(left.sentProof);
    if (!left.older.empty())
        data += "\nolder=" + left.older + "\nolder-proof=" + proofText(left.olderProof);
    if (!left.ways.empty()) data += "\nways=" + left.ways;
    return data;
}

// Returns "" for a usable record, else the reason, worded to follow "cannot be used, " in the
// driver's log. After a refusal left may be partly filled and must not be acted on.
std::string parseRecord(const std::string& data, Leftover& left) {
    const std::vector<std::string> lines = splitLines(data);
    left = {};
    // This form has no mark of its own and is told by its line count. What recordText writes has
    // at least five lines (the form, kind, path, target, type), so it never lands here.
    if (lines.size() == 3) {
        left.kind = lines[0];
        left.path = lines[1];
        left.target = lines[2];
    } else if (lines.size() == 7 && lines[0] == kEarlierForm &&
               (lines[4] == "text" || lines[4] == "binary")) {
        // Filled by position, so it depends on the order of Leftover's members. This form carries
        // no proofs and no ways, hence the three empty values.
        left = {lines[1], lines[2], lines[3], lines[4] == "text", lines[5], lines[6], {}, {}, {}};
    } else if (!lines.empty() && lines[0] == kRecordForm) {
        std::map<std::string, std::string> f;
        if (!parseFields(lines, f)) return "a field that is none of a put's, or one given twice";
        if (f["type"] != "text" && f["type"] != "binary") return "no type of a transfer";
        if (!parseProof(f["sent-proof"], left.sentProof) || !parseProof(f["older-proof"], left.olderProof))
            return "a size or digest that is none";
        takeFields(f, left);
        left.ways = f["ways"];
    } else {
        return "not a record of a put";
    }
    // From here on the checks hold for every form alike, as the names lead to deletes and renames
    // on the server.
    if (!plainServerPath(left.path) || !plainServerPath(left.target)) return "not a plain server path";
    if (folderOf(left.path) != folderOf(left.target)) return "not in its program's folder";
    const std::string leaf = leafOf(left.path);
    if (left.kind == kLeftTemporary || left.kind == kLeftProbe) {
        if (!putnames::isTemp(leaf)) return "not a temporary name of the suite's";
    } else if (left.kind == kLeftAside) {
        if (!putnames::isAside(leaf)) return "not a name the suite sets a file aside under";
    } else if (left.kind == kLeftPlain) {
        // A three-line record cannot pass as this kind, because it names no copy of what was sent.
        if (left.path != left.target || left.sent.empty()) return "not a program's own name";
    } else {
        return "of no kind a put makes";
    }
    return {};
}

// Reads what it can of a record for telling the user; the result is not checked as parseRecord's
// is, so nothing on the server may be changed by it. True when a target or a copy could be read.
bool readLeniently(const std::string& data, bool cut, Leftover& left) {
    left = {};
    std::vector<std::string> lines = splitLines(data);
    // The last line of a cut record may be half a name, so it goes. A record of one line then has
    // nothing left and gives false.
    if (cut) lines.pop_back();
    const auto at = [&](std::size_t i) { return i < lines.size() ? lines[i] : std::string(); };
    if (lines.empty()) return false;
    if (lines[0] == kRecordForm) {
        std::map<std::string, std::string> f;
        // Unlike parseFields, this skips lines without "=", lets unknown keys pass and keeps the
        // first of a repeated key, as emplace does not overwrite.
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (const std::size_t eq = lines[i].find('='); eq != std::string::npos)
                f.emplace(lines[i].substr(0, eq), lines[i].substr(eq + 1));
        takeFields(f, left);
    } else if (lines[0] == kEarlierForm) {
        left.kind = at(1);
        left.path = at(2);
        left.target = at(3);
        left.text = at(4) == "text";
        left.sent = at(5);
        left.older = at(6);
    } else if (lines[0] == kLeftTemporary || lines[0] == kLeftProbe || lines[0] == kLeftAside) {
        left.kind = lines[0];
        left.path = at(1);
        left.target = at(2);
    }
    if (!plainServerPath(left.path)) left.path.clear();
    if (!plainServerPath(left.target)) left.target.clear();
    return !left.target.empty() || !left.sent.empty() || !left.older.empty();
}

}  // namespace qel::trees
