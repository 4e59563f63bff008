// What the data server's client takes for proof (see proof.h).
#include "trees/proof.h"

#include "ftp/textlines.h"

#include "platform/textutil.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <unistd.h>

namespace qel::trees {
namespace {

// The reply's own words, lower case: each line without its code, without what it quotes, and
// without its words that are names or paths (a "/" or a "." inside them); each word a run of letters
// and digits, joined by single blanks between two blanks.
std::string ownWords(const std::string& reply) {
    // The blank at each end lets a caller search for a phrase with blanks around it, even as the
    // first or last word. For example, 550 "a.txt": Disk quota exceeded. comes out as " disk quota
    // exceeded ".
    std::string words = " ";
    std::size_t from = 0;
    while (from < reply.size()) {
        std::size_t end = reply.find('\n', from);
        if (end == std::string::npos) end = reply.size();
        std::string line = reply.substr(from, end - from);
        from = end + 1;
        // Only three digits followed by a blank or hyphen count as a code, so a continuation line
        // without one keeps its whole text.
        if (line.size() >= 4 && std::all_of(line.begin(), line.begin() + 3, ::isdigit) &&
            (line[3] == ' ' || line[3] == '-'))
            line.erase(0, 4);
        // A quote that is never closed takes the rest of its line with it. Each pass removes at
        // least one quote mark, so the loop ends.
        for (std::size_t open; (open = line.find('"')) != std::string::npos;) {
            const std::size_t close = line.find('"', open + 1);
            line.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
        }
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t start = line.find_first_not_of(" \t\r", at);
            if (start == std::string::npos) break;
            const std::size_t stop = std::min(line.find_first_of(" \t\r", start), line.size());
            std::string word = line.substr(start, stop - start);
            at = stop;
            while (!word.empty() &&
                   std::string_view(".,;:!?)").find(word.back()) != std::string_view::npos)
                word.pop_back();
            while (!word.empty() && word.front() == '(') word.erase(0, 1);
            // The trimming must come before this test: "full." has lost its dot by now and stays,
            // while "disk.full" still has one inside and is dropped as a name.
            if (word.empty() || word.find_first_of("/\\.") != std::string::npos) continue;
            // Other marks inside a word split it, so "over-quota" adds the two words "over" and
            // "quota".
            for (char& ch : word)
                if (!std::isalnum(static_cast<unsigned char>(ch))) ch = ' ';
            for (std::size_t w = 0; w < word.size();) {
                const std::size_t a = word.find_first_not_of(' ', w);
                if (a == std::string::npos) break;
                const std::size_t b = std::min(word.find(' ', a), word.size());
                words += text::asciiLower(word.substr(a, b - a)) + " ";
                w = b;
            }
        }
    }
    return words;
}

// A 550 whose own words speak of the disk or a quota refuses the data, not the name: whole words,
// so "FULLCUT" or "successfully" say nothing of it.
bool saysStorage(const std::string& reply) {
    // The words of every line run on in one string, so a phrase is found even where the server
    // broke it over two lines.
    const std::string words = ownWords(reply);
    for (const char* said : {"full", "quota", "quotas", "no space", "not enough space", "out of space",
                             "space left", "disk space", "insufficient storage"})
        if (words.find(" " + std::string(said) + " ") != std::string::npos) return true;
    return false;
}

// Whether a RETR brought the whole file: done, and as many bytes as the server gives for its size.
bool readWhole(const Reply& retr, const std::string& bytes, int64_t given) {
    return retr.done && !retr.tooLarge && given >= 0 && static_cast<int64_t>(bytes.size()) == given;
}

// Strictly shorter: equal texts are no beginning of each other. An empty part is a beginning of
// any text that is not empty.
bool beginningOf(const std::string& part, const std::string& whole) {
    return part.size() < whole.size() && whole.compare(0, part.size(), part) == 0;
}

std::string hexOf(const unsigned char* bytes, unsigned size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

struct Sha256 {
    // The allocation may fail and leave ctx null. Every method checks for that, so the failure
    // shows up as an empty string from hex().
    Sha256() : ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        if (ctx) EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    }
    void add(const void* data, std::size_t size) {
        if (ctx) EVP_DigestUpdate(ctx.get(), data, size);
    }
    // Finishes the digest, so it is called once, after the last add().
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned size = 0;
        if (!ctx || EVP_DigestFinal_ex(ctx.get(), out, &size) != 1) return {};
        return hexOf(out, size);
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx;
};

}  // namespace

Outcome classifyReply(bool done, int replyCode, const std::string& reply, bool lineLost,
                      bool cancelled) {
    // The order matters: a finished command is Ok whatever else is set, and the reply code counts
    // only when the command was neither cancelled nor cut off by a lost line.
    if (done) return Outcome::Ok;
    if (cancelled) return Outcome::Cancelled;
    if (lineLost) return Outcome::LineLost;
    // This stands before the two general cases, which would otherwise take 452 as Passing and 552
    // or a 550 about a full disk as Refused.
    if (replyCode == 452 || replyCode == 552 || (replyCode == 550 && saysStorage(reply)))
        return Outcome::StorageRefused;
    if (replyCode >= 400 && replyCode < 500) return Outcome::Passing;
    return Outcome::Refused;
}

Outcome outcomeOf(const Reply& r) {
    // A failure on this side is settled before the reply is looked at, so whatever code the reply
    // holds is not read as the server's verdict.
    if (r.local && !r.done) return Outcome::Local;
    return classifyReply(r.done, r.code, r.text, r.lineLost, r.cancelled);
}

Outcome outcomeOnFile(const Reply& r) {
    const Outcome o = outcomeOf(r);
    // A refusal after the transfer was taken (its 1xx came) is no refusal of the file.
    return o == Outcome::Refused && r.code == 550 && !r.taken ? Outcome::NoSuchFile : o;
}

const char* toString(Outcome outcome) {
    using O = Outcome;
    switch (outcome) {
    case O::Ok: return "Ok";
    case O::StorageRefused: return "StorageRefused";
    case O::Refused: return "Refused";
    case O::Passing: return "Passing";
    case O::NoSuchFile: return "NoSuchFile";
    case O::Folder: return "Folder";
    case O::Unproved: return "Unproved";
    case O::Local: return "Local";
    case O::LineLost: return "LineLost";
    case O::Cancelled: return "Cancelled";
    }
    return "?";
}

Proof proofOf(std::string_view bytes) {
    Sha256 sha;
    sha.add(bytes.data(), bytes.size());
    return {static_cast<int64_t>(bytes.size()), sha.hex()};
}

// Returns 0 or an errno value. It reads from the start whatever the descriptor's offset was, and
// leaves that offset moved.
int proofOfFile(int fd, Proof& proof) {
    proof = {};
    if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
    Sha256 sha;
    int64_t size = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal has brought nothing, so it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        sha.add(buf, static_cast<std::size_t>(n));
        size += n;
    }
    proof = {size, sha.hex()};
    // A digest that could not be made is reported as an input/output error, so that 0 goes only
    // with a known proof.
    return proof.known() ? 0 : EIO;
}

const char* toString(Held held) {
    using H = Held;
    switch (held) {
    case H::Nothing: return "Nothing";
    case H::Sent: return "Sent";
    case H::Older: return "Older";
    case H::CutOfSent: return "CutOfSent";
    case H::CutOfOlder: return "CutOfOlder";
    case H::Other: return "Other";
    case H::Unread: return "Unread";
    }
    return "?";
}

// A text may be read back with its wire line ends or with them turned back, and either counts as
// what was sent. Other data has one form only.
std::vector<std::string> storedForms(const std::string& sent, bool text) {
    if (!text) return {sent};
    const std::string wire = ftp::textToWire(sent);
    return {wire, ftp::textFromWire(wire)};
}

// Contents longer than this can equal neither a sent form nor the older file. With an older size
// of 10 and forms of 12 and 11 bytes it is 12; a negative older size counts as 0.
int64_t readBound(const Expected& expected) {
    int64_t bound = std::max<int64_t>(expected.olderProof.size, 0);
    for (const std::string& form : expected.sent)
        bound = std::max(bound, static_cast<int64_t>(form.size()));
    return bound;
}

// Whole matches come before beginnings. With "abcd" sent and "ab" older, "ab" is Older, while "a"
// and "abc" are CutOfSent: a beginning of both counts as the sent one's. An empty file is
// CutOfSent when some sent form is not empty.
Held judge(const std::string& bytes, bool tooLarge, const Expected& e) {
    if (tooLarge) return Held::Other;
    if (std::find(e.sent.begin(), e.sent.end(), bytes) != e.sent.end()) return Held::Sent;
    if (e.olderProof.known() && proofOf(bytes) == e.olderProof) return Held::Older;
    for (const std::string& form : e.sent)
        if (beginningOf(bytes, form)) return Held::CutOfSent;
    if (beginningOf(bytes, e.older)) return Held::CutOfOlder;
    return Held::Other;
}

Held heldByRead(const Reply& retr, const std::string& bytes, int64_t given, const Expected& e) {
    if (retr.tooLarge) return Held::Other;
    const Outcome o = outcomeOnFile(retr);
    if (o == Outcome::NoSuchFile) return Held::Nothing;
    // A read of 90 bytes where the server gives 100 is Unread, not a cut: the transfer may have
    // stopped short, which says nothing of the stored file.
    if (o != Outcome::Ok || given < 0 || static_cast<int64_t>(bytes.size()) != given) return Held::Unread;
    return judge(bytes, false, e);
}

Outcome readOutcome(const Reply& retr, const std::string& bytes, int64_t given) {
    if (readWhole(retr, bytes, given)) return Outcome::Ok;
    // The transfer ended, yet the bytes are too many, differ from the given size, or have no size
    // to be checked against.
    if (retr.done || retr.tooLarge) return Outcome::Unproved;
    return outcomeOnFile(retr);
}

// One matching row proves presence even in an incomplete listing, while absence needs a complete
// one with every name sure. size is written only for File.
Listed listedUnder(const Listing& listing, const std::string& leaf, int64_t& size) {
    bool open = listing.skipped;
    for (const ListingRow& row : listing.rows) {
        open = open || row.nameUnsure;
        if (row.name != leaf) continue;
        if (row.folder) return Listed::Folder;
        size = row.size;
        return Listed::File;
    }
    // Some servers answer an empty folder's listing with "450 No files found": it shows nothing.
    if (!listing.reply.done || listing.reply.code / 100 != 2 || open) return Listed::Unproved;
    return Listed::Absent;
}

// Listing, read and size must all agree; a negative sizeGiven means the server gave none.
bool provedFree(Listed listed, Held read, int64_t sizeGiven) {
    return listed == Listed::Absent && read == Held::Nothing && sizeGiven < 0;
}

bool answersToName(const Reply& retr, int64_t sizeGiven) {
    // A RETR the server took (its 1xx came) answered to the name, whatever refusal followed.
    return retr.done || retr.tooLarge || retr.taken || sizeGiven >= 0;
}

// Not the opposite of answersToName: after a passing refusal, a storage refusal, a lost line or a
// cancel, both are false.
bool refusesName(const Reply& retr, int64_t sizeGiven) {
    if (answersToName(retr, sizeGiven)) return false;
    const Outcome o = outcomeOnFile(retr);
    return o == Outcome::NoSuchFile || o == Outcome::Refused;
}

// One sign is enough for Present, even a size of 0 against a listing without the name. Gone needs
// both the complete listing and the 550; a 550 with an unproved listing stays Unknown.
Presence presenceOf(Listed listed, const Reply& retr, int64_t sizeGiven) {
    if (listed == Listed::File || listed == Listed::Folder || answersToName(retr, sizeGiven))
        return Presence::Present;
    if (listed == Listed::Absent && outcomeOnFile(retr) == Outcome::NoSuchFile) return Presence::Gone;
    return Presence::Unknown;
}

const char* toString(Presence presence) {
    switch (presence) {
    case Presence::Present: return "Present";
    case Presence::Gone: return "Gone";
    case Presence::Unknown: return "Unknown";
    }
    return "?";
}

// A beginning shared with the older file also passes, since judge tries the sent forms first.
bool provedOwnCut(Held read) { return read == Held::Sent || read == Held::CutOfSent; }

bool usable(CopyState copy) { return copy == CopyState::Good; }

}  // namespace qel::trees
