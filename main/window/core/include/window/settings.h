#pragma once
// The window's saved settings: the common display record (toolbar and status bar, splitter
// places, list modes and sort items) and the common option record (the user's options),
// read at start and written at the close, and the options that start with fixed values.
#include "foundation/confio.h"
#include "foundation/ncservices.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qel::window {

// What the configuration keeps when nothing was ever stored.
inline constexpr const char* kDefaultCommand = "NOTEPAD.EXE";
inline constexpr int32_t kDefaultPageSize = 500;

// Files per page of the PC list: the stored value while it lies in 100-5000, else 500. The
// stored value itself is kept and written back as it was.
int32_t EffectivePageSize(int32_t maxFileOnePage);

// The display record as the window takes it; rc is the record's read result.
struct DisplaySettings {
    bool toolbar = true;
    bool statusBar = true;
    std::optional<double> sepBarLeft;     // a stored place above 0
    std::optional<double> fileSepBarTop;
    int32_t upperListMode = 1;
    int32_t upperSortItem = 1;
    int32_t lowerListMode = 1;
    int32_t lowerSortItem = 1;
};
DisplaySettings ReadDisplaySettings(int32_t rc, const foundation::clsConfIO_ComDisplay& rec);

// The options from the record (rc 0) or their defaults, and those set at every start.
void ApplyOptionRecord(int32_t rc, const foundation::clsConfIO_ComOption& rec, foundation::SessionState& s);

// The records the close writes.
struct DisplayPlaces {
    double sepBarLeft = 0;
    double fileSepBarTop = 0;
    bool toolbar = true;
    bool statusBar = true;
};
foundation::clsConfIO_ComDisplay DisplayRecord(const foundation::SessionState& s, const DisplayPlaces& places);
foundation::clsConfIO_ComOption OptionRecord(const foundation::SessionState& s);

// ---- The start's folders ----

// gAppPath, the three INI paths, the shared CNC-data root and the temporary folder. The
// temporary folder is always the private one (tempFolder), whatever the installation says.
void Build_StartPaths(foundation::SessionState& s, const std::string& appFolder, const std::string& tempFolder);

}  // namespace qel::window
