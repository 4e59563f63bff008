/*
 * Keeps a tree of drives, folders and files under one root node, and turns text paths into
 * positions in it. Text goes through parse first, and the StoragePath it yields drives the
 * lookups, insertions and removals, which all descend by name from the root. The node pointers
 * handed out still belong to the tree, so they last only until their node is removed or the
 * storage is cleared. The free functions at the end work on program names and header text alone
 * and touch no tree.
 */
#include "storage.h"

#include <algorithm>

namespace cncsim {

Storage::Storage() { clear(); }

// Frees every node, so pointers obtained earlier dangle afterwards. The folder literals must stay
// parseable and end in a slash, because the parse result is dereferenced unchecked.
void Storage::clear() {
    root_.children.clear();
    root_.folder = true;
    for (const char* f : {"//CNC_MEM/USER/LIBRARY/", "//CNC_MEM/SYSTEM/", "//MEMCARD/"}) makeFolders(*parse(f));
    ensurePaths(1);
}

bool validCardName(std::string_view name) { return name.size() <= kCardNameMax && Storage::validName(name); }

bool Storage::validName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) return false;
        if (c == '/' || c == '\\' || c == '*' || c == '?' || c == ';') return false;
    }
    return true;
}

// The trailing slash alone decides between folder and file: "//MEMCARD/" is a drive folder, while
// "//MEMCARD" is rejected because a file needs both a drive and a name.
std::optional<StoragePath> Storage::parse(std::string_view path) {
    if (path.size() < 3 || path.substr(0, 2) != "//") return std::nullopt;
    path.remove_prefix(2);
    StoragePath out;
    out.isFolder = !path.empty() && path.back() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    // A trailing slash leaves start equal to the size, which ends the loop without adding an empty
    // part: "A/B/" gives A and B. A doubled slash does add an empty part, and validName then
    // rejects the whole path.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            if (start < path.size()) parts.emplace_back(path.substr(start));
            break;
        }
        parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (parts.empty()) return std::nullopt;
    for (const auto& p : parts)
        if (!validName(p)) return std::nullopt;
    out.drive = parts.front();
    if (out.isFolder) {
        out.folders.assign(parts.begin() + 1, parts.end());
    } else {
        if (parts.size() < 2) return std::nullopt;
        out.folders.assign(parts.begin() + 1, parts.end() - 1);
        out.name = parts.back();
    }
    return out;
}

namespace {

// Serves both the const and the mutable find. A missing step yields null, which the later steps
// pass along, so the loop needs no check of its own. A path without a trailing slash may still end
// at a folder node, so callers must look at the node's folder flag.
template <typename N>
N* walk(N* root, const StoragePath& p) {
    auto step = [](N* n, const std::string& name) -> N* {
        if (!n || !n->folder) return nullptr;
        auto it = n->children.find(name);
        return it == n->children.end() ? nullptr : it->second.get();
    };
    N* n = step(root, p.drive);
    for (const auto& f : p.folders) n = step(n, f);
    if (!n || !n->folder) return nullptr;
    if (p.isFolder) return n;
    return step(n, p.name);
}

void countFiles(const Node& n, int32_t& files, int64_t& bytes) {
    for (const auto& [name, child] : n.children) {
        if (child->folder) {
            countFiles(*child, files, bytes);
        } else {
            ++files;
            bytes += static_cast<int64_t>(child->file.bytes.size());
        }
    }
}

}  // namespace

Node* Storage::find(const StoragePath& p) { return walk<Node>(&root_, p); }
const Node* Storage::find(const StoragePath& p) const { return walk<const Node>(&root_, p); }

Node* Storage::folder(const std::string& path) {
    auto p = parse(path);
    if (!p || !p->isFolder) return nullptr;
    return find(*p);
}

const Node* Storage::folder(const std::string& path) const {
    auto p = parse(path);
    if (!p || !p->isFolder) return nullptr;
    return find(*p);
}

// Returns null when a file already holds one of the names. A newly made folder is empty, so such a
// clash can only come before anything has been created, and a failed call leaves the tree
// unchanged.
Node* Storage::makeFolders(const StoragePath& p) {
    Node* n = &root_;
    auto descend = [](Node* at, const std::string& name) -> Node* {
        // Indexing inserts an empty pointer for a new name; it is filled at once because the other
        // walks dereference children unchecked.
        auto& slot = at->children[name];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->folder = true;
        }
        return slot->folder ? slot.get() : nullptr;
    };
    n = descend(n, p.drive);
    for (const auto& f : p.folders) {
        if (!n) return nullptr;
        n = descend(n, f);
    }
    return n;
}

bool Storage::put(const StoragePath& p, const FileData& data) {
    if (p.isFolder) return makeFolders(p) != nullptr;
    StoragePath parent = p;
    parent.isFolder = true;
    parent.name.clear();
    Node* dir = makeFolders(parent);
    if (!dir) return false;
    auto& slot = dir->children[p.name];
    // Only an existing folder is refused here, so this return never leaves an empty slot behind.
    if (slot && slot->folder) return false;
    if (!slot) slot = std::make_unique<Node>();
    slot->folder = false;
    // Overwriting replaces the contents but keeps the node, so pointers to an existing file stay
    // valid.
    slot->file = data;
    return true;
}

bool Storage::remove(const StoragePath& p) {
    if (p.isFolder && p.folders.empty()) return false;  // drives stay
    StoragePath parent = p;
    parent.isFolder = true;
    std::string name = p.name;
    if (p.isFolder) {
        // The drive check above guarantees at least one folder name here. For
        // "//CNC_MEM/USER/PATH1/" the parent becomes "//CNC_MEM/USER/" and the name PATH1.
        name = parent.folders.back();
        parent.folders.pop_back();
    }
    parent.name.clear();
    Node* dir = find(parent);
    if (!dir) return false;
    return dir->children.erase(name) > 0;
}

std::string Storage::pathFolder(int path) { return "//CNC_MEM/USER/PATH" + std::to_string(path) + "/"; }

Node* Storage::programFolder(int path) { return folder(pathFolder(path)); }
const Node* Storage::programFolder(int path) const { return folder(pathFolder(path)); }

// Existing folders keep their contents, so repeating the call is harmless; a count below 1 does
// nothing.
void Storage::ensurePaths(int paths) {
    for (int p = 1; p <= paths; ++p) makeFolders(*parse(pathFolder(p)));
}

void Storage::usage(std::string_view drive, int32_t& files, int64_t& bytes) const {
    files = 0;
    bytes = 0;
    auto it = root_.children.find(std::string(drive));
    if (it != root_.children.end()) countFiles(*it->second, files, bytes);
}

// The drive itself is not counted: after clear, CNC_MEM gives 4 (USER, LIBRARY, PATH1, SYSTEM) and
// MEMCARD gives 0.
int32_t Storage::folderCount(std::string_view drive) const {
    auto it = root_.children.find(std::string(drive));
    if (it == root_.children.end()) return 0;
    int32_t n = 0;
    // A lambda cannot name itself, so it receives itself as an argument in order to recurse.
    auto walkFolders = [&n](auto&& self, const Node& at) -> void {
        for (const auto& [name, child] : at.children)
            if (child->folder) {
                ++n;
                self(self, *child);
            }
    };
    walkFolders(walkFolders, *it->second);
    return n;
}

std::vector<std::string> Storage::drives() const {
    std::vector<std::string> out;
    for (const auto& [name, child] : root_.children) out.push_back(name);
    return out;
}

int32_t programNumberOf(std::string_view name) {
    // Nine characters leave at most eight digits, so the largest result, 99999999, fits in 32
    // bits.
    if (name.size() < 2 || name.size() > 9 || name[0] != 'O' || name[1] == '0') return 0;
    int32_t n = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::string programName(int32_t number) { return "O" + std::to_string(number); }

std::optional<std::string> withoutLeadingZeros(std::string_view name) {
    if (name.size() < 3 || name[0] != 'O' || name[1] != '0') return std::nullopt;
    std::string_view digits = name.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    // With zeros only, the search finds nothing and the minimum strips every digit, so "O000" ends
    // as nullopt.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    // The same eight-digit limit as in programNumberOf, so each name returned here has a number
    // there.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    return "O" + std::string(digits);
}

std::string headerComment(std::string_view text) {
    std::size_t eol = text.find('\n');
    // Without a line break eol is npos, and the whole text counts as the header.
    std::string_view header = text.substr(0, eol);
    std::size_t open = header.find('(');
    if (open == std::string_view::npos) return {};
    std::size_t close = header.find(')', open + 1);
    if (close == std::string_view::npos) return {};
    // The comment is the parenthesised text itself, parentheses included.
    std::string_view comment = header.substr(open, close - open + 1);
    // The limit includes both parentheses, so up to 49 characters of text fit whole.
    return std::string(comment.substr(0, 51));
}

// Text lacking either outer parenthesis comes back unchanged; "()" gives an empty string.
std::string bareComment(std::string_view comment) {
    if (comment.size() >= 2 && comment.front() == '(' && comment.back() == ')')
        comment = comment.substr(1, comment.size() - 2);
    return std::string(comment);
}

}  // namespace cncsim
