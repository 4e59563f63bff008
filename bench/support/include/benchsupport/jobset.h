#pragma once
// What the transfer benchmarks share: the part programs they send, the median of repeated
// runs, and the folder of the running benchmark (the message files lie beside it).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::bench {

// A part program of about `size` bytes: "%", the "O" header with a comment, G-code lines,
// "M30" and "%".
std::string makeProgram(int32_t number, std::size_t size);

double median(std::vector<double> v);
// The median of `runs` results of run.
double medianOf(const std::function<double()>& run, int runs = 3);

std::string executableFolder();

// A fresh folder "<TMPDIR>/<prefix>_XXXXXX" that also takes the suite's data folder and the
// settings (QEL_COMMON_APPDATA, XDG_CONFIG_HOME), so a run writes nothing outside it. Empty
// (after a message on standard error) when it cannot be made.
std::string privateFolder(const std::string& prefix);

// A fresh QelMain installation in a private folder: the configuration (application folder
// root/app with its Log folder), the message files of the given folders and a private
// runtime folder (XDG_RUNTIME_DIR).
void installQelMain(const std::string& root, const std::vector<std::string>& languageFolders);

}  // namespace qel::bench
