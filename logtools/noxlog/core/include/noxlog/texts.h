#pragma once
// noxlog's user texts. They are built into the program from its message files (English
// 1033 and Japanese 1041), as the viewer's string table was, so the viewer needs no
// installation of the suite.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qel::noxlog {

enum TextId : int {
    kTextSearchDone = 10000,
    kTextConfirmClear = 10001,
    kTextJumpRange = 10002,
    kTextPageRange = 10003,
    kTextSelectLog = 10004,
    kTextAccess = 10005,
    kTextExists = 10006,
    kTextInvalid = 10007,
    kTextTooManyFiles = 10008,
    kTextNotFound = 10009,
    kTextBadSize = 10010,
    kTextReadError = 10011,
    kTextUnknownError = 10012,
    kTextInUse = 10013,
    kTextNoPrinter = 10014,
    kTextAreaTooSmall = 10015,
    kTextSettingsError = 10016,
    kTextMonitor = 32777,
    kTextTitle = 57344,
    kTextReady = 57345,
};

// The text that reports a document result: an errno of the open (2, 13, 17, 22, 24), a
// wrong size (-1), a short header (-2), a clear refused by the lock (-3), anything else.
int resultTextId(int result);

// 1041 when the locale (LC_ALL, LC_MESSAGES, LANG) starts with "ja", else 1033.
int localeLanguage();

class LogTexts {
public:
    // The texts of a language; any language other than 1041 gives English.
    explicit LogTexts(int language = localeLanguage());

    int language() const { return language_; }
    // A text by number or by name; "(n)" / "(name)" when missing.
    std::string text(int number) const;
    std::string text(std::string_view name) const;
    // A command's status prompt: its text up to the line break.
    std::string prompt(int command) const;
    // Text n with each "%d" replaced by the next number.
    std::string format(int number, const std::vector<int>& values) const;

private:
    int language_;
    std::map<std::string, std::string, std::less<>> texts_;
};

// Parses a message file's section: "key=value" lines, blanks around the value dropped, a
// pair of matching quotes removed, each backslash-n pair turned into a line break.
std::map<std::string, std::string, std::less<>> parseMessageSection(std::string_view file, std::string_view section);

}  // namespace qel::noxlog
