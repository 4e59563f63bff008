/*
 * Prepares what the benchmarks run on: generated part programs, medians of repeated runs and
 * throwaway folders. privateFolder comes first, since it makes the root and points the environment
 * at it. installQelMain then fills that root with a configuration, message files and a runtime
 * folder. The environment changes apply to the whole process, so programs started afterwards
 * inherit them.
 */
#include "benchsupport/jobset.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qel::bench {

std::string makeProgram(int32_t number, std::size_t size) {
    std::string p = "%\nO" + std::to_string(number) + "(BENCH)\n";
    // A line takes at most 18 bytes and the ending 6, so 32 spare bytes keep the result below
    // size: for 1024 the loop stops at 992 to 1009 bytes, giving 998 to 1015.
    for (int i = 0; p.size() + 32 < size; ++i)
        p += "G01X" + std::to_string(i % 100000) + "Y" + std::to_string(i % 977) + "F500\n";
    p += "M30\n%\n";
    return p;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // v must not be empty. An even count gives the upper of the two middle values: the sixth
    // smallest of 10.
    return v[v.size() / 2];
}

double medianOf(const std::function<double()>& run, int runs) {
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) v.push_back(run());
    return median(v);
}

std::string executableFolder() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the count; a failure leaves
    // it empty and the result becomes ".".
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string privateFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
    // mkdtemp writes the chosen name over the X's in tmpl itself.
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return {};
    }
    ::setenv("QEL_COMMON_APPDATA", tmpl.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    return tmpl;
}

void installQelMain(const std::string& root, const std::vector<std::string>& languageFolders) {
    namespace fs = std::filesystem;
    const std::string data = root + "/Varda/Qelport";
    fs::create_directories(data + "/Setting");
    fs::create_directories(root + "/app/Log");
    std::ofstream(data + "/Setting/QelConfig.txt")
        << "[Install]\nConfVersion=1.5\nAppFolder=" << root << "/app\nLanguage=1033\n[CncTypes]\nCounts=1\n"
        << "000=Other@OTHER@OTHER\n";
    fs::create_directories(data + "/Language");
    // With skip_existing, the earlier folder wins when two hold a file of the same name.
    for (const std::string& folder : languageFolders) {
        if (!fs::is_directory(folder)) continue;
        for (const auto& e : fs::directory_iterator(folder))
            fs::copy_file(e.path(), data + "/Language/" + e.path().filename().string(), fs::copy_options::skip_existing);
    }
    fs::create_directories(root + "/runtime");
    fs::permissions(root + "/runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
}

}  // namespace qel::bench
