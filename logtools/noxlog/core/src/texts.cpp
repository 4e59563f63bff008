/*
 * Picks a language's message text, parses its section into a map once at construction, and serves
 * lookups from that map. Prompts and formatted texts go through the same lookup, so a missing
 * number shows up in them as "(n)" too.
 */
#include "noxlog/texts.h"

#include <cstdlib>

// The message files, built into the program (see noxlog/CMakeLists.txt).
#include "noxlog_messages.inc"

namespace qel::noxlog {
namespace {

// A carriage return is dropped at the end only, which lets lines ending in CR LF parse like plain
// ones.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string unescape(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A backslash before any other character, or at the end, stays as it is.
        if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += v[i];
        }
    }
    return out;
}

}  // namespace

// Errno values are positive and the document's own results negative, so one switch can serve both.
int resultTextId(int result) {
    switch (result) {
    case 2: return kTextNotFound;       // ENOENT
    case 13: return kTextAccess;        // EACCES
    case 17: return kTextExists;        // EEXIST
    case 22: return kTextInvalid;       // EINVAL
    case 24: return kTextTooManyFiles;  // EMFILE
    case -1: return kTextBadSize;
    case -2: return kTextReadError;
    case -3: return kTextInUse;
    default: return kTextUnknownError;
    }
}

int localeLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The first variable that is set and not empty decides alone: LC_ALL=C with
        // LANG=ja_JP.UTF-8 gives 1033.
        if (v && *v) return (v[0] == 'j' && v[1] == 'a') ? 1041 : 1033;
    }
    return 1033;
}

std::map<std::string, std::string, std::less<>> parseMessageSection(std::string_view file, std::string_view section) {
    std::map<std::string, std::string, std::less<>> out;
    bool inSection = false;
    while (!file.empty()) {
        std::size_t eol = file.find('\n');
        std::string_view line = trim(file.substr(0, eol));
        // The last line may lack its line break; the rest then becomes empty, which ends the loop.
        file = eol == std::string_view::npos ? std::string_view() : file.substr(eol + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // Each header line switches the state, so a section that appears twice contributes
            // both parts.
            inSection = line.size() >= 2 && line.back() == ']' && line.substr(1, line.size() - 2) == section;
            continue;
        }
        std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos) continue;
        std::string key(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        // The quotes go after the trim, so blanks inside them survive: " a " in quotes keeps both
        // blanks.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // emplace does not overwrite, so the first of two equal keys wins.
        out.emplace(std::move(key), unescape(value));
    }
    return out;
}

LogTexts::LogTexts(int language) : language_(language == 1041 ? 1041 : 1033) {
    texts_ = language_ == 1041 ? parseMessageSection(kMessages1041, "1041") : parseMessageSection(kMessages1033, "1033");
}

std::string LogTexts::text(int number) const { return text(std::to_string(number)); }

std::string LogTexts::text(std::string_view name) const {
    auto it = texts_.find(name);
    return it != texts_.end() ? it->second : "(" + std::string(name) + ")";
}

std::string LogTexts::prompt(int command) const {
    std::string t = text(command);
    // Without a line break find gives npos, and the whole text is the prompt.
    return t.substr(0, t.find('\n'));
}

std::string LogTexts::format(int number, const std::vector<int>& values) const {
    std::string t = text(number);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Once the values run out, a further "%d" stays as text: "%d to %d" with only 5 gives "5
        // to %d".
        if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 'd' && next < values.size()) {
            out += std::to_string(values[next++]);
            ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

}  // namespace qel::noxlog
