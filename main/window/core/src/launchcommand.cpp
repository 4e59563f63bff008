/*
 * Turns a configured command line and a file name into what a process start needs: an argument
 * list, a work folder, a line to show, and an absolute program path. Nothing is started here, and
 * no state is kept between calls. Failures of the program search come back as errno values.
 */
#include "window/launchcommand.h"

#include "foundation/process.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::window {

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// 0 for an executable regular file, else an errno value.
int checkExecutable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EACCES;
    if (::access(path.c_str(), X_OK) != 0) return errno;
    return 0;
}

}  // namespace

// Only a bare program name is swapped, in either letter case: "NOTEPAD.EXE /p" gives the words of
// defaultOpen followed by "/p".
std::vector<std::string> CommandWords(const std::string& command, const std::string& defaultOpen) {
    std::vector<std::string> words = foundation::Process_SplitCommand(command);
    if (words.empty()) return words;
    const std::string program = lower(words.front());
    if (program == "notepad" || program == "notepad.exe") {
        std::vector<std::string> out = foundation::Process_SplitCommand(defaultOpen);
        out.insert(out.end(), words.begin() + 1, words.end());
        return out;
    }
    return words;
}

LaunchCommand MakeLaunchCommand(std::vector<std::string> words, const std::string& file) {
    LaunchCommand cmd;
    cmd.argv = std::move(words);
    if (!file.empty()) {
        cmd.argv.push_back(file);
        const auto slash = file.rfind('/');
        // "/a/b.txt" gives "/a" and "/b.txt" gives "/"; a name without a slash leaves the work
        // folder unset.
        if (slash != std::string::npos) cmd.workFolder = slash == 0 ? "/" : file.substr(0, slash);
    }
    for (const std::string& w : cmd.argv) {
        if (!cmd.display.empty()) cmd.display += ' ';
        cmd.display += w;
    }
    return cmd;
}

int ResolveProgram(const std::string& program, const std::string& pathList, std::string& resolved) {
    resolved.clear();
    if (program.empty()) return ENOENT;
    if (program.find('/') != std::string::npos) {
        if (program.front() != '/') return ENOENT;
        const int err = checkExecutable(program);
        if (err == 0) resolved = program;
        return err;
    }
    // A candidate that exists but cannot run does not stop the search, yet its error outranks
    // plain "not found" if no later folder has the program.
    int firstError = ENOENT;
    std::size_t start = 0;
    while (start <= pathList.size()) {
        std::size_t end = pathList.find(':', start);
        if (end == std::string::npos) end = pathList.size();
        const std::string dir = pathList.substr(start, end - start);
        // Moved on before the skip below, which would otherwise test the same entry forever.
        start = end + 1;
        if (dir.empty() || dir.front() != '/') continue;  // never the current folder
        const std::string candidate = dir.back() == '/' ? dir + program : dir + "/" + program;
        const int err = checkExecutable(candidate);
        if (err == 0) {
            resolved = candidate;
            return 0;
        }
        if (err != ENOENT && err != ENOTDIR) firstError = err;
    }
    return firstError;
}

}  // namespace qel::window
