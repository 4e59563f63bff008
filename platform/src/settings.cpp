/*
 * Reads and writes named values in one registry.ini per scope, under the user's configuration
 * folder or the common one. Reads go through the optional-returning getString, which loads the
 * file afresh on each call; the number and default forms build on it. Writes go through setString,
 * which makes the folder first. Nothing is cached here.
 */
#include "platform/settings.h"

#include "platform/folders.h"
#include "platform/profile.h"

#include <cerrno>
#include <charconv>

namespace qel::settings {
namespace {

std::string storeFolder(Scope scope) {
    folders::FolderResult base =
        scope == Scope::User ? folders::userConfigFolder() : folders::commonAppData();
    if (!base.ok()) return {};
    return folders::join(base.path, "Varda");
}

}  // namespace

std::string storePath(Scope scope) {
    std::string folder = storeFolder(scope);
    return folder.empty() ? std::string() : folders::join(folder, "registry.ini");
}

std::optional<std::string> getString(Scope scope, std::string_view keyPath, std::string_view name,
                                     profile::Status* status) {
    profile::Status own;
    profile::Status& read = status ? *status : own;
    // Cleared before the early return below, so a status reused by the caller carries nothing over
    // from an earlier read.
    read = {};
    const std::string file = storePath(scope);
    if (file.empty()) return std::nullopt;
    // One version of the file answers whether the value is there and what it is.
    const auto snap = profile::load(file, read);
    if (!snap) return std::nullopt;
    const std::optional<std::string_view> value = snap->find(keyPath, name);
    if (!value) return std::nullopt;
    // A view owns no text, so the value is copied while snap is still held.
    return std::string(*value);
}

std::optional<uint32_t> getDword(Scope scope, std::string_view keyPath, std::string_view name,
                                 profile::Status* status) {
    std::optional<std::string> text = getString(scope, keyPath, name, status);
    if (!text || text->empty()) return std::nullopt;
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be a decimal number that fits: "12x" stops early, "0x10" stops at the x,
    // and "4294967296" is out of range; all give nullopt.
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

uint32_t getDword(Scope scope, std::string_view keyPath, std::string_view name, uint32_t def,
                  profile::Status* status) {
    // The default also replaces a stored value that is empty or malformed.
    return getDword(scope, keyPath, name, status).value_or(def);
}

std::string getString(Scope scope, std::string_view keyPath, std::string_view name, std::string_view def,
                      profile::Status* status) {
    // A stored empty string is returned as it is; only nullopt brings in the default.
    return getString(scope, keyPath, name, status).value_or(std::string(def));
}

int setString(Scope scope, std::string_view keyPath, std::string_view name,
              std::string_view value) {
    std::string folder = storeFolder(scope);
    if (folder.empty()) return ENOENT;
    if (int err = folders::makeFolders(folder, scope == Scope::User ? 0700 : 0755)) return err;
    return profile::writeString(folders::join(folder, "registry.ini"), keyPath, name, value);
}

int setDword(Scope scope, std::string_view keyPath, std::string_view name, uint32_t value) {
    // Stored as decimal text, the form getDword parses back.
    return setString(scope, keyPath, name, std::to_string(value));
}

}  // namespace qel::settings
