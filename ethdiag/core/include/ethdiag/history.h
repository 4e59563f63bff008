#pragma once
// The address history of the address box: up to ten items in the per-user settings store
// (section "VARDA_PingTool\History", keys "01" to "10").
#include "platform/profile.h"

#include <string>

namespace qel::ethdiag {

inline constexpr const char* kHistorySection = "VARDA_PingTool\\History";
inline constexpr int kHistoryKeys = 10;

// The address box as the history routines see it.
class HistoryList {
public:
    virtual ~HistoryList() = default;
    virtual int count() const = 0;
    virtual std::string item(int index) const = 0;
    virtual void clear() = 0;
    virtual void addItem(const std::string& text) = 0;
    // Inserts text as the first item; the box's text stays.
    virtual void insertFirst(const std::string& text) = 0;
    virtual std::string currentText() const = 0;
    // Selects the first item: its text becomes the box's text.
    virtual void selectFirst() = 0;
};

// Fills the box from the store. A store that cannot be read leaves the box empty and gives
// the failure: the history must then not be saved, or it would replace the user's.
profile::Status Form1_LoadHistory(HistoryList& box);
// The box's text becomes the first item unless it is empty or an item already.
void Form1_AddToHistory(HistoryList& box);
// The first ten items under their keys; keys beyond the items keep their values.
void Form1_SaveHistory(const HistoryList& box);

}  // namespace qel::ethdiag
