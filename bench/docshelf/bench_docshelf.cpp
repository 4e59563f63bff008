// Lists a folder of 20,000 files through the paged PC listing (create the list file, open
// it at record 19,901, read 100 records) and compares the time with a plain
// std::filesystem walk of the same folder (name, size and time of every entry) in the
// same run. Prints the median of several rounds and the ratio.
#include "foundation/docshelfmod.h"
#include "foundation/promptservice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qel::foundation::DocshelfModule;
using qel::foundation::DocshelfRecord;

namespace {

constexpr int kFiles = 20000;
constexpr int kRounds = 7;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/bench_docshelf_XXXXXX";
    const char* base = ::mkdtemp(tmpl);
    if (!base) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = base;
    // The module's list file goes to the private folder under TMPDIR: keep it beside the data.
    ::setenv("TMPDIR", dir.c_str(), 1);
    const std::string data = dir + "/data";
    fs::create_directory(data);
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/PRG%05d.NC", i);
        int fd = ::open((data + name).c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        if (::write(fd, name, 8) != 8) return 1;
        ::close(fd);
    }

    qel::foundation::ScriptedResponder prompt;
    DocshelfModule m(prompt);
    qel::foundation::Docshelf_Initialize(m, 1033);
    m.gDocshelfAttributes = 10417;
    m.gDocshelfSortOptions = 152;

    std::vector<double> listing, walk;
    std::string lastName;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        int32_t count = qel::foundation::Docshelf_DirList_Create(m, data + "/*.*", 0);
        if (count != kFiles + 2 || !qel::foundation::Docshelf_DirList_Open(m, count - 99)) {
            std::fprintf(stderr, "listing failed (%d)\n", count);
            return 1;
        }
        DocshelfRecord r;
        for (int i = 0; i < 100; ++i)
            if (!qel::foundation::Docshelf_DirList_GetNext(m, r)) return 1;
        lastName = r.name;
        qel::foundation::Docshelf_DirList_Close(m);
        listing.push_back(ms(Clock::now() - t0));

        t0 = Clock::now();
        std::size_t entries = 0;
        uintmax_t bytes = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(data)) {
            bytes += e.is_directory() ? 0 : e.file_size();
            (void)e.last_write_time();
            entries += !e.path().filename().empty();
        }
        walk.push_back(ms(Clock::now() - t0));
        if (entries != static_cast<std::size_t>(kFiles) || bytes == 0) return 1;
    }

    const double l = median(listing), w = median(walk);
    std::printf("files: %d, rounds: %d, last record read: %s\n", kFiles, kRounds, lastName.c_str());
    std::printf("listing + last page: %.2f ms (median)\n", l);
    std::printf("plain walk:          %.2f ms (median)\n", w);
    std::printf("ratio listing/walk:  %.2f\n", l / w);
    std::printf("goal: none set for this figure\n");
    fs::remove_all(dir);
    return 0;
}
