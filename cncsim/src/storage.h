#pragma once
// The CNC's storage: a tree of drives, folders and files, all in memory. No CNC name ever
// becomes a host path.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cncsim/sim.h"

namespace cncsim {

struct Node {
    bool folder = false;
    std::map<std::string, std::unique_ptr<Node>> children;  // byte order, case-sensitive
    FileData file;
};

// A parsed storage path: drive, folder names, and the final name (empty for a folder).
struct StoragePath {
    std::string drive;
    std::vector<std::string> folders;
    std::string name;
    bool isFolder = false;
};

inline constexpr std::string_view kProgramDrive = "CNC_MEM";
inline constexpr std::string_view kCardDrive = "MEMCARD";
inline constexpr std::size_t kCardNameMax = 19;

class Storage {
public:
    Storage();

    // True for a name the CNC accepts: 1-32 printable ASCII, none of / \ * ? ; or blank.
    static bool validName(std::string_view name);
    // Parses "//DRIVE/A/B/NAME" or "//DRIVE/A/B/"; nullopt when malformed.
    static std::optional<StoragePath> parse(std::string_view path);

    Node* find(const StoragePath& p);
    const Node* find(const StoragePath& p) const;
    Node* folder(const std::string& path);  // "//CNC_MEM/USER/PATH1/"
    const Node* folder(const std::string& path) const;
    // Creates the folder and any missing parents.
    Node* makeFolders(const StoragePath& p);
    bool put(const StoragePath& p, const FileData& data);
    bool remove(const StoragePath& p);

    // The folder of path n's programs.
    static std::string pathFolder(int path);
    Node* programFolder(int path);
    const Node* programFolder(int path) const;
    void ensurePaths(int paths);

    // Number of files and their total bytes under a drive.
    void usage(std::string_view drive, int32_t& files, int64_t& bytes) const;
    int32_t folderCount(std::string_view drive) const;
    std::vector<std::string> drives() const;

    // Empties everything but the drives and the fixed folders.
    void clear();

private:
    Node root_;
};

// True for a card file name: a valid name of at most 19 characters.
bool validCardName(std::string_view name);

// The program number of a file name "O<n>" (n without leading zeros, 1 or more), else 0.
int32_t programNumberOf(std::string_view name);
std::string programName(int32_t number);
// A program name written with leading zeros ("O0012") under the name the CNC keeps it by
// ("O12"); nullopt for any other name, or one of more than 8 digits without the zeros.
std::optional<std::string> withoutLeadingZeros(std::string_view name);
// The comment of a program header: its first "(...)", at most 51 characters.
std::string headerComment(std::string_view text);
// A comment as a folder listing carries it: the text between its parentheses.
std::string bareComment(std::string_view comment);

}  // namespace cncsim
