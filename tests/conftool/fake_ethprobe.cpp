// A stand-in for the diagnosis program: appends its process id, its arguments and its
// standard input to the file named by QEL_TEST_RECORD, then ends.
//   pid<TAB>n, arg<TAB>value per argument, stdin<TAB>text, end
// (CR, LF and TAB written as \r, \n and \t).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string text = "pid\t" + std::to_string(::getpid()) + "\n";
    for (int i = 1; i < argc; ++i) text += "arg\t" + escaped(argv[i]) + "\n";
    std::string input;
    char buf[512];
    ssize_t n;
    while ((n = ::read(0, buf, sizeof buf)) > 0) input.append(buf, static_cast<std::size_t>(n));
    text += "stdin\t" + escaped(input) + "\nend\n";
    const char* path = std::getenv("QEL_TEST_RECORD");
    if (!path) return 1;
    // One write per run, so runs side by side do not mix their lines.
    FILE* f = std::fopen(path, "a");
    if (!f) return 1;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return 0;
}
