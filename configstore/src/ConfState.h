#pragma once
// The configuration store's process-wide state. The library serves one thread of a
// process at a time, so nothing here is locked.
#include "DataAttr.h"
#include "DataIO.h"

#include "platform/clock.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::confstore {

// The tables whose field attributes the registry holds.
enum class Table {
    McnInfo, McnLkComm, McnFtpComm, McnDisplay, Install, CncTypes, Config, ComDisplay,
    ComQelPosition, ComViewerPosition, ComQelConfPosition, ComOption, Count
};

constexpr std::size_t kMaxFieldsPerTable = 12;

// The references by which a table routine reaches its attributes, in definition order.
using TableRefs = std::array<CDataAttr*, kMaxFieldsPerTable>;

struct LibState {
    int32_t lastCode = 0;
    std::string lastMessage;
    bool initialized = false;
    std::string commonDataFolder;
    CDataIO dataIO;
    FieldRegistry registry;
    std::array<TableRefs, static_cast<std::size_t>(Table::Count)> refs{};
    std::vector<int32_t> enabledMcn;
    // Defaults that live in the settings store rather than in the code.
    std::string ftpDefaultUser;
    std::string ftpDefaultPassword;
    std::string scrambleKeyText;
    // The time the store goes by (the password filler's seed, a writer's wait for the lock,
    // the age of a dead writer's leftovers); null for the system's.
    Clock* clockInUse = nullptr;

    TableRefs& tableRefs(Table t) { return refs[static_cast<std::size_t>(t)]; }
    Clock& clock() { return clockInUse ? *clockInUse : systemClock(); }
};

LibState& lib();

// Settings of the configuration store (machine scope).
inline constexpr const char* kSettingsKey = "Software\\Varda\\QelConfIO";
inline constexpr const char* kSettingFtpUser = "FtpDefaultUserName";
inline constexpr const char* kSettingFtpPassword = "FtpDefaultPassword";
inline constexpr const char* kSettingKeyText = "PasswordKeyText";
inline constexpr const char* kBuiltInFtpDefault = "qmbok";

}  // namespace qel::confstore
