/*
 * Keeps the recent-file list as numbered entries in the per-user settings. Adding a file reads the
 * whole list, changes it in memory and writes it back from entry 1 on.
 */
#include "noxlog/recentfiles.h"

#include "platform/settings.h"

#include <algorithm>
#include <filesystem>

namespace qel::noxlog {
namespace {

std::string entryName(int n) { return "File" + std::to_string(n); }

}  // namespace

std::vector<std::string> recentFiles(profile::Status* status) {
    std::vector<std::string> out;
    for (int n = 1; n <= kRecentFileCount; ++n) {
        auto v = settings::getString(settings::Scope::User, kRecentFileSection, entryName(n), status);
        // The first failed read discards what was gathered, so a caller that passes status never
        // gets a partial list.
        if (status && !status->ok()) return {};
        // A gap ends the list: with File2 missing, File3 and File4 are not seen.
        if (!v || v->empty()) break;
        out.push_back(*v);
    }
    return out;
}

int addRecentFile(const std::string& name) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(name, ec);
    const std::string path = ec ? name : full.lexically_normal().string();
    profile::Status read;
    std::vector<std::string> list = recentFiles(&read);
    if (!read.ok()) return read.error;
    // Erased before the insert and the cut, so adding a path again moves it to the front without
    // pushing another entry out.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > static_cast<std::size_t>(kRecentFileCount)) list.resize(kRecentFileCount);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (int err = settings::setString(settings::Scope::User, kRecentFileSection,
                                          entryName(static_cast<int>(i) + 1), list[i]))
            return err;
    }
    return 0;
}

}  // namespace qel::noxlog
