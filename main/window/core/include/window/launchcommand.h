#pragma once
// The command lines of the window's editor and viewer: a configured command split once into
// words, the Windows default editor replaced by the user's opener, the file as one more
// argument, and the program found without a shell and never in the file's own folder.
#include <string>
#include <vector>

namespace qel::window {

// The words of a configured command; a program word "notepad" or "notepad.exe" (any case,
// the stored default) gives the words of defaultOpen in its place.
std::vector<std::string> CommandWords(const std::string& command, const std::string& defaultOpen);

struct LaunchCommand {
    std::vector<std::string> argv;  // the words, then the file (none for an empty file)
    std::string workFolder;         // the file's folder
    std::string display;            // the words and the file joined by blanks, for a box
};

LaunchCommand MakeLaunchCommand(std::vector<std::string> words, const std::string& file);

// The program to start: a word holding "/" must be an absolute path; a bare name is
// looked up in the absolute entries of pathList (":"-separated) only. 0 with the absolute
// path in resolved, or an errno value (ENOENT none found, EACCES not executable).
int ResolveProgram(const std::string& program, const std::string& pathList, std::string& resolved);

}  // namespace qel::window
