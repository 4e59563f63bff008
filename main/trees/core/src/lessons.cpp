// What the client learns of a server's folders, and the rules it learns by (see lessons.h).
#include "trees/lessons.h"

#include "platform/tempfiles.h"
#include "platform/textutil.h"

#include <algorithm>
#include <sstream>

namespace qel::trees {
namespace {

using Topic = Teaching::Topic;

constexpr const char* kHeader = "lessons 1";

static_assert(SiteLessons::kMostBytes == tempfiles::kMostSiteNoteBytes);

bool knownOf(const std::string& text, Known& k) {
    if (text == "yes") k = Known::Yes;
    else if (text == "no") k = Known::No;
    else if (text == "unknown") k = Known::Unknown;
    else return false;
    return true;
}

const char* topicKey(Topic topic) {
    switch (topic) {
    case Topic::DotNames: return "dot";
    case Topic::Renames: return "renames";
    case Topic::OntoFile: return "onto";
    case Topic::Deletes: return "deletes";
    }
    return "?";
}

constexpr Topic kTopics[] = {Topic::DotNames, Topic::Renames, Topic::OntoFile, Topic::Deletes};

const Lesson& topicOf(const ServerWays& ways, Topic topic) {
    return topicOf(const_cast<ServerWays&>(ways), topic);
}

// A field of the note: its tabs, line ends, other control bytes and '%' as "%XX".
std::string escaped(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '%') {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescaped(const std::string& field, std::string& text) {
    text.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c != '%') {
            text += field[i];
            continue;
        }
        if (i + 2 >= field.size()) return false;
        const int high = hexValue(field[i + 1]), low = hexValue(field[i + 2]);
        if (high < 0 || low < 0) return false;
        text += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t to; (to = text.find(at, from)) != std::string::npos; from = to + 1)
        parts.push_back(text.substr(from, to - from));
    parts.push_back(text.substr(from));
    return parts;
}

Lesson cut(Lesson lesson) {
    lesson.asked = text::utf8Cut(lesson.asked, SiteLessons::kProofBytes);
    lesson.reply = text::utf8Cut(lesson.reply, SiteLessons::kProofBytes);
    return lesson;
}

// Whether a folder's lessons hold any part the note keeps: known, with its proof.
bool kept(const Lesson& lesson) { return lesson.known != Known::Unknown && !lesson.asked.empty(); }

// Whether a file of the client's names stays in the folder: it refused to delete one. Asked again,
// its lessons would cost another.
bool keepsAFile(const ServerWays& ways) { return ways.deletes.known == Known::No && kept(ways.deletes); }

// A folder's part of the note: nothing where it keeps no part.
std::string folderText(const std::string& folder, const ServerWays& ways) {
    std::string lines;
    for (const Topic topic : kTopics) {
        const Lesson& lesson = topicOf(ways, topic);
        if (!kept(lesson)) continue;
        lines += std::string(topicKey(topic)) + "\t" + toString(lesson.known) + "\t" +
                 escaped(lesson.asked) + "\t" + escaped(lesson.reply) + "\n";
    }
    return lines.empty() ? lines : "folder\t" + escaped(folder) + "\n" + lines;
}

}  // namespace

const char* toString(Known known) {
    return known == Known::Yes ? "yes" : known == Known::No ? "no" : "unknown";
}

const char* toString(Teaching::Topic topic) { return topicKey(topic); }

std::string ServerWays::text() const {
    return std::string("dot=") + toString(dotNames.known) + " renames=" + toString(renames.known) +
           " onto=" + toString(ontoFile.known) + " deletes=" + toString(deletes.known);
}

bool ServerWays::parse(const std::string& text, ServerWays& ways) {
    ServerWays read;
    bool found = false;
    // The probe's record's form.
    for (const bool dot : {true, false}) {
        for (const bool renames : {true, false}) {
            if (text != std::string(dot ? "dot" : "nodot") + (renames ? " renames" : " norenames")) continue;
            read.dotNames.known = dot ? Known::Yes : Known::No;
            read.renames.known = renames ? Known::Yes : Known::No;
            found = true;
        }
    }
    if (!found) {
        std::istringstream in(text);
        bool seen[4] = {};
        for (std::string field; in >> field;) {
            const std::size_t eq = field.find('=');
            if (eq == std::string::npos) return false;
            const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            Known k = Known::Unknown;
            if (!knownOf(value, k)) return false;
            int at = -1;
            for (int i = 0; i < 4; ++i)
                if (key == topicKey(kTopics[i])) at = i;
            // The earlier form had no unknown dot names.
            if (at < 0 || seen[at] || (at == 0 && k == Known::Unknown)) return false;
            seen[at] = true;
            topicOf(read, kTopics[at]).known = k;
        }
        if (!(seen[0] && seen[1] && seen[2] && seen[3])) return false;
    }
    // Drawn, then, from replies that prove nothing: asked again.
    if (read.dotNames.known == Known::No) read.dotNames.known = Known::Unknown;
    if (read.deletes.known == Known::No) read.deletes.known = Known::Unknown;
    ways = read;
    return true;
}

Lesson& topicOf(ServerWays& ways, Teaching::Topic topic) {
    switch (topic) {
    case Topic::DotNames: return ways.dotNames;
    case Topic::Renames: return ways.renames;
    case Topic::OntoFile: return ways.ontoFile;
    case Topic::Deletes: break;
    }
    return ways.deletes;
}

std::vector<Teaching> teaches(const Asked& a, Outcome outcome) {
    using C = Asked::Command;
    std::vector<Teaching> out;
    // Only what the server did, or refused outright, says anything that holds beyond this once.
    if (outcome != Outcome::Ok && outcome != Outcome::Refused) return out;
    const bool done = outcome == Outcome::Ok;
    // A name with a dot refused, where the same put then had one without it taken.
    if (!done && a.dotted && a.then == Asked::Then::WentWithoutDot && a.command != C::Delete) {
        out.push_back({Topic::DotNames, Known::No});
        return out;
    }
    switch (a.command) {
    case C::Store:
        // A server may take a name it then hides from every command: a STOR done says nothing.
        break;
    case C::Rename:
        if (done) {
            out.push_back({Topic::Renames, Known::Yes});
            if (a.dotted) out.push_back({Topic::DotNames, Known::Yes});
            if (a.to == NameIs::File) out.push_back({Topic::OntoFile, Known::Yes});
        } else if (a.name == NameIs::Present) {
            if (a.to == NameIs::OwnNew) out.push_back({Topic::Renames, Known::No});
            // A name the put does not own may be refused for itself: a doubt only.
            if (a.to == NameIs::Free) out.push_back({Topic::Renames, Known::No, false});
            if (a.to == NameIs::File && a.then == Asked::Then::WentOntoFreed)
                out.push_back({Topic::OntoFile, Known::No});
        }
        break;
    case C::Delete:
        if (done) {
            out.push_back({Topic::Deletes, Known::Yes});
        } else if (a.name == NameIs::Present) {
            out.push_back({Topic::Deletes, Known::No});
        }
        break;
    }
    return out;
}

Lesson taught(const Lesson& known, const Teaching& t, const std::string& words, const std::string& reply) {
    // Learned, or known without proof and now proved.
    if (t.proves && (known.known == Known::Unknown || (known.known == t.shows && known.asked.empty())))
        return {t.shows, words, reply};
    if (known.known == Known::Unknown || known.known == t.shows) return known;
    // Shown otherwise, or doubted: asked again.
    return {Known::Unknown, words, reply};
}

void learn(ServerWays& ways, const Asked& asked, Outcome outcome, const std::string& reply) {
    for (const Teaching& t : teaches(asked, outcome)) {
        Lesson& lesson = topicOf(ways, t.topic);
        lesson = taught(lesson, t, asked.words, reply);
    }
}

std::string changes(const ServerWays& before, const ServerWays& after) {
    std::string out;
    for (const Topic topic : kTopics) {
        const Lesson& now = topicOf(after, topic);
        if (now == topicOf(before, topic)) continue;
        out += std::string(out.empty() ? "" : "; ") + topicKey(topic) + "=" + toString(now.known);
        if (!now.asked.empty()) out += " (" + now.asked + ": " + now.reply + ")";
    }
    for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.replace(at, 2, " ");
    return out;
}

std::string SiteLessons::folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

ServerWays SiteLessons::of(const std::string& folder) const {
    for (const auto& [name, ways] : folders_)
        if (name == folder) return ways;
    return earlier;
}

void SiteLessons::keep(const std::string& folder, const ServerWays& ways) {
    ServerWays kept;
    for (const Topic topic : kTopics) topicOf(kept, topic) = cut(topicOf(ways, topic));
    // A part known without proof came from an earlier form's note, which spoke for the whole
    // server: shown otherwise here, it is asked again in every folder.
    const ServerWays before = of(folder);
    for (const Topic topic : kTopics) {
        const Lesson was = topicOf(before, topic);
        if (was.known == Known::Unknown || !was.asked.empty() ||
            topicOf(kept, topic).known != Known::Unknown)
            continue;
        const auto forget = [&](Lesson& lesson) {
            if (lesson.known == was.known && lesson.asked.empty()) lesson = {};
        };
        forget(topicOf(earlier, topic));
        for (auto& entry : folders_) forget(topicOf(entry.second, topic));
    }
    const auto it = std::find_if(folders_.begin(), folders_.end(),
                                 [&](const auto& entry) { return entry.first == folder; });
    if (it != folders_.end()) folders_.erase(it);
    folders_.insert(folders_.begin(), {folder, kept});
    // The most recent first: those that keep no file while they fit in their share, every one while
    // the note fits in what the journal keeps.
    const std::size_t header = std::string(kHeader).size() + 1;
    std::size_t all = header, others = header;
    bool othersFull = false, allFull = false;
    for (auto at = folders_.begin(); at != folders_.end();) {
        const std::size_t bytes = folderText(at->first, at->second).size();
        const bool files = keepsAFile(at->second);
        othersFull = othersFull || (!files && others + bytes > kMostBytesOfOthers);
        allFull = allFull || all + bytes > kMostBytes;
        if (allFull || (!files && othersFull)) {
            at = folders_.erase(at);
            continue;
        }
        all += bytes;
        if (!files) others += bytes;
        ++at;
    }
}

std::string SiteLessons::text() const {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [folder, ways] : folders_) out += folderText(folder, ways);
    return out;
}

bool SiteLessons::parse(const std::string& text, SiteLessons& lessons) {
    SiteLessons read;
    if (!text.starts_with(std::string(kHeader) + "\n")) {
        if (!ServerWays::parse(text, read.earlier)) return false;
        lessons = read;
        return true;
    }
    std::vector<std::string> lines = split(text.substr(std::string(kHeader).size() + 1), '\n');
    // Each line ends with its line end: the last piece is empty.
    if (lines.back().empty()) lines.pop_back();
    else return false;
    std::vector<bool> seen;
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() == 2 && fields[0] == "folder") {
            std::string folder;
            if (!unescaped(fields[1], folder) || folder.empty() ||
                std::any_of(read.folders_.begin(), read.folders_.end(),
                            [&](const auto& entry) { return entry.first == folder; }))
                return false;
            read.folders_.push_back({folder, {}});
            seen.assign(4, false);
            continue;
        }
        if (fields.size() != 4 || read.folders_.empty()) return false;
        int at = -1;
        for (int i = 0; i < 4; ++i)
            if (fields[0] == topicKey(kTopics[i])) at = i;
        Lesson lesson;
        if (at < 0 || seen[at] || !knownOf(fields[1], lesson.known) || lesson.known == Known::Unknown ||
            !unescaped(fields[2], lesson.asked) || lesson.asked.empty() || !unescaped(fields[3], lesson.reply))
            return false;
        seen[at] = true;
        topicOf(read.folders_.back().second, kTopics[at]) = lesson;
    }
    lessons = read;
    return true;
}

}  // namespace qel::trees
