// The log viewer on a full ring log (2100 records written by the CNC library, so the next
// slot sits at a wrapped position): opening the file, paging through it with the visible
// lines painted, and an idle monitoring read. Each time is printed as a ratio to one plain
// read of the file split into 2000 trimmed strings.
#include "cncsim/sim.h"
#include "foundation/promptservice.h"
#include "noxlib32.h"
#include "noxlog/logdialogs.h"
#include "noxlog/noxlogdoc.h"
#include "noxlog/texts.h"
#include "noxlog/ui/noxlogview.h"
#include "noxringlog.h"
#include "platform/settings.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double best(int rounds, const std::function<void()>& fn) {
    double b = 1e30;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        fn();
        b = std::min(b, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return b;
}

// What any reader of the file must do at least: one read and one string per slot.
std::size_t plainRead(const std::string& path) {
    std::vector<char> buf(nox::ringfile::kFileSize);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = ::pread(fd, buf.data(), buf.size(), 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(buf.size())) return 0;
    std::vector<std::string> records;
    records.reserve(nox::ringfile::kSlots);
    for (int k = 1; k <= nox::ringfile::kSlots; ++k) {
        const char* p = buf.data() + static_cast<std::size_t>(k) * nox::ringfile::kRecordSize;
        std::size_t len = nox::ringfile::kRecordSize;
        while (len > 0 && p[len - 1] == ' ') --len;
        records.emplace_back(p, len);
    }
    return records.size();
}

}  // namespace

int main(int argc, char** argv) {
    // A private data and settings folder, so the benchmark never touches the user's.
    char tmpl[] = "/tmp/noxlog-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    ::setenv("QEL_COMMON_APPDATA", (root + "/appdata").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    if (qel::settings::setDword(qel::settings::Scope::User, nox::ringfile::kLevelKey, nox::ringfile::kLevelName, 2) !=
        0)
        return 1;
    {
        cncsim::Sim sim;
        const uint16_t port = sim.start();
        uint16_t h = 0;
        if (cnc_allclibhndl3("127.0.0.1", port, 5, &h) != 0) return 1;
        for (int i = 0; i < 2098; ++i) cnc_setpath(h, 1);
        cnc_freelibhndl(h);
        sim.stop();
    }
    const std::string path = root + "/appdata/Varda/noxlib/" + nox::ringfile::kFileName;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qel::foundation::ScriptedResponder prompt;
    qel::noxlog::ScriptedLogDialogs dialogs;
    dialogs.onOpen = [](int& index) {
        index = 1;
        return true;
    };
    qel::noxlog::LogTexts texts;
    qel::noxlog::CNoxlogDoc doc;
    qel::noxlog::ui::CNoxlogView view(doc, dialogs, prompt, texts);
    view.resize(1024, 768);
    view.OnInitialUpdate();
    view.show();
    QImage image(1024, 768, QImage::Format_RGB32);

    const int rounds = 20;
    std::size_t sink = 0;
    const double baseline = best(rounds, [&] { sink += plainRead(path); });

    const double open = best(rounds, [&] {
        doc.m_nLastNextSlot = 0;  // the next read is a full one
        view.LoadLogFile();
        view.LoadPage(true);
        view.viewport()->render(&image);
    });

    // Paging works on the records in memory: the file is moved away meanwhile.
    const std::string aside = path + ".aside";
    std::filesystem::rename(path, aside);
    std::printf("noxlog on a ring of 2000 records (baseline %.3f ms: one read split into 2000 strings)\n",
                baseline * 1e3);
    std::printf("  open (full read, first page, paint)  %8.3f ms  %6.2f x baseline\n", open * 1e3, open / baseline);
    for (int perPage : {200, 1000}) {
        view.m_nPerPage = perPage;
        int pages = 0;
        const double all = best(5, [&] {
            view.m_nPageStart = 0;
            view.LoadPage(true);
            pages = 1;
            while (view.m_nPageStart + view.m_nPerPage < nox::ringfile::kSlots) {
                view.OnNextPage();
                view.viewport()->render(&image);
                sink += static_cast<std::size_t>(view.m_nRecordCount);
                ++pages;
            }
        });
        const double step = all / pages;
        std::printf("  page step, %4d per page (%2d pages)  %8.3f ms  %6.2f x baseline\n", perPage, pages, step * 1e3,
                    step / baseline);
    }
    std::filesystem::rename(aside, path);

    view.m_nPerPage = 200;
    view.m_nPageStart = 0;
    view.LoadPage(true);
    view.OnMonitor();
    view.m_nInterval = 1;  // every tick reads
    view.OnTimer();        // the first read after switching on
    const double idle = best(rounds * 5, [&] { view.OnTimer(); });
    std::printf("  idle monitoring read                 %8.3f ms  %6.3f x baseline\n", idle * 1e3, idle / baseline);
    std::printf("(goals: a page step never touches the file; idle read < 0.1 x; open within a few x)  %zu\n",
                sink % 10);

    std::filesystem::remove_all(root);
    return prompt.requests().empty() ? 0 : 1;
}
