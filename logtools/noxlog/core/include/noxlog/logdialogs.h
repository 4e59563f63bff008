#pragma once
// The viewer's dialogs as the view reaches them: open a log, find, jump, page setting and
// print range. The program gives the Qt dialogs; tests give the scripted form below.
#include <functional>
#include <memory>
#include <string>

namespace qel::noxlog {

// The Find dialog while it is open: its members, read by the view for each Find Next.
class FindDialog {
public:
    virtual ~FindDialog() = default;
    // Runs the dialog modally; returns when it closes, which ends the search.
    virtual void runModal() = 0;
    // After a search reached the end of the page: the dialog takes the focus and selects
    // its key word.
    virtual void selectKeyWord() = 0;

    // A Find Next with the key-word box's text: a changed key (exact bytes) starts a new
    // search.
    void takeKey(const std::string& box) {
        m_strPrevKey = m_strKey;
        m_strKey = box;
        m_bNewSearch = m_strPrevKey != m_strKey;
    }

    std::string m_strKey;
    std::string m_strPrevKey;
    bool m_bNewSearch = false;
};

class LogDialogs {
public:
    virtual ~LogDialogs() = default;

    // index: in the current log index (-1 while none was chosen, which forbids Cancel),
    // out the chosen one. True on OK.
    virtual bool openLog(int& index) = 0;
    // The Find dialog; findNext is the view's handler, called for each Find Next (after the
    // members were set) while the dialog stays open.
    virtual std::unique_ptr<FindDialog> createFind(std::function<void()> findNext) = 0;
    // result out: the record's 1-based position on the page. True on OK.
    virtual bool jump(int pageStart, int perPage, int& result) = 0;
    // interval (seconds) and records per page, in and out. True on OK.
    virtual bool pageSetting(int& interval, int& perPage) = 0;
    // all out: "All" (true) or "This page". True on OK.
    virtual bool printRange(bool& all) = 0;
};

// Answers from test code. Each hook may be left empty: then the dialog answers as a user
// pressing Enter on it as it opens (OK on the preselected log, jump to the page's first
// record, the settings unchanged, "All"); the Find dialog closes at once.
class ScriptedLogDialogs : public LogDialogs {
public:
    class ScriptedFind : public FindDialog {
    public:
        ScriptedFind(ScriptedLogDialogs& owner, std::function<void()> findNext)
            : owner_(owner), findNext_(std::move(findNext)) {}
        void runModal() override;
        void selectKeyWord() override { ++keyWordSelections; }
        // A Find Next with this key word, handled at once.
        void findNext(const std::string& key) {
            takeKey(key);
            findNext_();
        }
        int keyWordSelections = 0;

    private:
        ScriptedLogDialogs& owner_;
        std::function<void()> findNext_;
    };

    bool openLog(int& index) override;
    std::unique_ptr<FindDialog> createFind(std::function<void()> findNext) override;
    bool jump(int pageStart, int perPage, int& result) override;
    bool pageSetting(int& interval, int& perPage) override;
    bool printRange(bool& all) override;

    std::function<bool(int& index)> onOpen;
    std::function<void(ScriptedFind& dialog)> onFind;
    std::function<bool(int pageStart, int perPage, int& result)> onJump;
    std::function<bool(int& interval, int& perPage)> onPageSetting;
    std::function<bool(bool& all)> onPrintRange;

    int openCount = 0;
    int findCount = 0;
    int jumpCount = 0;
    int pageSettingCount = 0;
    int printRangeCount = 0;
};

}  // namespace qel::noxlog
