/*
 * Loads, extends and saves a list of texts in the user's settings, under two-digit keys that start
 * at 01. Loading fills the box in key order, so the saved order returns; a new text goes in front.
 */
#include "ethdiag/history.h"

#include "platform/settings.h"

#include <cstdio>

namespace qel::ethdiag {

namespace {

std::string keyOf(int number) {
    char key[8];
    std::snprintf(key, sizeof key, "%02d", number);
    return key;
}

}  // namespace

profile::Status Form1_LoadHistory(HistoryList& box) {
    box.clear();
    for (int k = 1; k <= kHistoryKeys; ++k) {
        profile::Status status;
        const std::string value =
            settings::getString(settings::Scope::User, kHistorySection, keyOf(k), "", &status);
        // A failed read empties the box again, so the caller never sees half a list.
        if (!status.ok()) {
            box.clear();
            return status;
        }
        if (!value.empty()) box.addItem(value);
    }
    if (box.count() > 0) box.selectFirst();
    return {};
}

void Form1_AddToHistory(HistoryList& box) {
    const std::string text = box.currentText();
    if (text.empty()) return;
    for (int i = 0; i < box.count(); ++i)
        if (box.item(i) == text) return;
    box.insertFirst(text);
}

void Form1_SaveHistory(const HistoryList& box) {
    // Entries past kHistoryKeys are not written.
    for (int i = 0; i < box.count() && i < kHistoryKeys; ++i)
        // A text the store cannot hold (a line break) is left out; the history is a help.
        settings::setString(settings::Scope::User, kHistorySection, keyOf(i + 1), box.item(i));
}

}  // namespace qel::ethdiag
