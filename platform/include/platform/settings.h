#pragma once
// The settings store that takes the place of the registry: one INI file per scope,
// read and written through the profile layer. A key path such as
// "Software\Varda\NoxlibEth" is the section name; a DWORD is a decimal number.
//
//   per-user: $XDG_CONFIG_HOME/Varda/registry.ini (or ~/.config/Varda/registry.ini)
//   machine:  <common application data>/Varda/registry.ini
#include "platform/profile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::settings {

enum class Scope { User, Machine };

// Path of the store file of a scope; empty when no folder can be found.
std::string storePath(Scope scope);

// A value that is missing, or not a decimal number that fits 32 bits unsigned, gives
// nullopt. So does a store file that exists but cannot be read; with status given, *status
// then holds the failure and the file (else it is cleared): a caller that would write back
// what it read reports the failure instead and writes nothing.
std::optional<uint32_t> getDword(Scope scope, std::string_view keyPath, std::string_view name,
                                 profile::Status* status = nullptr);
std::optional<std::string> getString(Scope scope, std::string_view keyPath, std::string_view name,
                                     profile::Status* status = nullptr);

uint32_t getDword(Scope scope, std::string_view keyPath, std::string_view name, uint32_t def,
                  profile::Status* status = nullptr);
std::string getString(Scope scope, std::string_view keyPath, std::string_view name, std::string_view def,
                      profile::Status* status = nullptr);

// Create the store's folder (0700) when needed; 0 or an errno value. A store file that
// exists but cannot be read is never replaced (the read's errno).
int setDword(Scope scope, std::string_view keyPath, std::string_view name, uint32_t value);
int setString(Scope scope, std::string_view keyPath, std::string_view name,
              std::string_view value);

}  // namespace qel::settings
