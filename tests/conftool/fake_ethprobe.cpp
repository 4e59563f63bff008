// A stand-in for the diagnosis program: appends its process id, its arguments and its
// standard input to the file named by QEL_TEST_RECORD, then ends.
//   pid<TAB>n, arg<TAB>value per argument, stdin<TAB>text, end
// (CR, LF and TAB written as \r, \n and \t).
#include "testsupport/recordfile.h"

#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string text = "pid\t" + std::to_string(::getpid()) + "\n";
    for (int i = 1; i < argc; ++i) text += "arg\t" + qel::test::escapedRecord(argv[i]) + "\n";
    std::string input;
    char buf[512];
    ssize_t n;
    while ((n = ::read(0, buf, sizeof buf)) > 0) input.append(buf, static_cast<std::size_t>(n));
    text += "stdin\t" + qel::test::escapedRecord(input) + "\nend\n";
    qel::test::appendRecord(text);
    return 0;
}
