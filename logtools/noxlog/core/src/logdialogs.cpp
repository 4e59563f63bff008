/*
 * Answers the view's dialog calls from hooks or fixed defaults, counting each call before the hook
 * runs. The Find hook is the exception: it waits until runModal, which reaches it through the
 * owner, so the owner must outlive the dialog.
 */
#include "noxlog/logdialogs.h"

namespace qel::noxlog {

void ScriptedLogDialogs::ScriptedFind::runModal() {
    if (owner_.onFind) owner_.onFind(*this);
}

bool ScriptedLogDialogs::openLog(int& index) {
    ++openCount;
    if (onOpen) return onOpen(index);
    // A log that is already chosen stays; only a negative index moves to row 0.
    if (index < 0) index = 0;
    return true;
}

std::unique_ptr<FindDialog> ScriptedLogDialogs::createFind(std::function<void()> findNext) {
    ++findCount;
    return std::make_unique<ScriptedFind>(*this, std::move(findNext));
}

bool ScriptedLogDialogs::jump(int pageStart, int perPage, int& result) {
    ++jumpCount;
    if (onJump) return onJump(pageStart, perPage, result);
    result = 1;
    return true;
}

bool ScriptedLogDialogs::pageSetting(int& interval, int& perPage) {
    ++pageSettingCount;
    return onPageSetting ? onPageSetting(interval, perPage) : true;
}

bool ScriptedLogDialogs::printRange(bool& all) {
    ++printRangeCount;
    if (onPrintRange) return onPrintRange(all);
    all = true;
    return true;
}

}  // namespace qel::noxlog
