#pragma once
// The transfer result view without its widgets: the captions, the rows and counts read from
// a folder transfer's result file, and the layout and resize rules in twips.
#include "comm/mainwindowservices.h"

#include "foundation/ctrluty.h"
#include "foundation/ncservices.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::foundation {
struct MainContext;
}

namespace qel::comm {

// One line of the list.
struct ResultRow {
    std::string name;     // the path after the selected folder ("/" for the folder itself)
    std::string iconKey;  // the closed-folder key or "UNDEF"
    std::string type;
    std::string process;
    std::string result;
    std::string message;
};

// Successes, failures and skips; index 0 folders, 1 files, 2 list files (never counted).
struct ResultCounts {
    std::array<int32_t, 3> ok{};
    std::array<int32_t, 3> ng{};
    std::array<int32_t, 3> pass{};
};

struct ResultViewCaptions {
    std::string title;
    std::string first;   // "Selected folder:"
    std::string second;  // the folder (also its tool tip)
    std::string ok;
    std::array<std::string, 3> rows;     // Success:, Failure:, Skip:
    std::array<std::string, 3> objects;  // Folder, File, List File (with a blank before)
    std::array<std::string, 5> columns;
};
// Column widths of the list in letters W.
inline constexpr std::array<double, 5> kResultColumnWidths{15, 9, 7, 6.5, 256};

// The controls the layout sizes and places.
struct ResultViewItems {
    foundation::LayoutItem* form = nullptr;
    foundation::LayoutItem* lblFirst = nullptr;
    foundation::LayoutItem* lblSecond = nullptr;
    foundation::LayoutItem* lvwSource = nullptr;
    foundation::LayoutItem* fraAmount = nullptr;
    foundation::LayoutItem* cmdOK = nullptr;
    std::array<foundation::LayoutItem*, 3> lblRes{};
    std::array<foundation::LayoutItem*, 3> lblResOK{};
    std::array<foundation::LayoutItem*, 3> lblResNG{};
    std::array<foundation::LayoutItem*, 3> lblResPass{};
    std::array<foundation::LayoutItem*, 3> lblObject{};
};

class FrmResultViewCore {
public:
    FrmResultViewCore(foundation::MainContext& ctx, foundation::SessionState& state, const MainWindowServices& main);

    ResultViewCaptions Set_Captions() const;

    // Reads gResultFile into rows and counts and sets gRefreshNcNode when a folder was
    // created. False when the file could not be read (the reader has shown its box); the
    // rows are then empty and the counts 0.
    bool Add_ResultList_ListView4(std::vector<ResultRow>& rows, ResultCounts& counts);

    // Sizes and places the controls; records the minimum size and the offsets the resize
    // keeps. Hiding the third column is the window's part.
    void Arrange_Controls(ResultViewItems& items);
    // The window was resized (shown: it is visible) or moved.
    void Form_Resize(ResultViewItems& items, bool shown);
    void Form_Moved(const ResultViewItems& items);

    double mLeft = 0, mTop = 0;
    double mMinWidth = 0, mMinHeight = 0;
    double mListWidthOffset = 0, mListHeightOffset = 0, mOkBottomOffset = 0;

private:
    std::string text(int32_t n) const;

    foundation::MainContext& ctx_;
    foundation::SessionState& state_;
    const MainWindowServices& main_;
    bool arranging_ = false;
};

}  // namespace qel::comm
