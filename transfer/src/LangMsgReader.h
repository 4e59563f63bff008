#pragma once
// Reads the library's numbered message texts from the per-language message file:
// "<folder>/QelComm.dll_<language>.ini", section = language id, key = message number.
// The file is read anew on every GetText (the profile layer caches by file identity).
#include <cstdint>
#include <string>

namespace qelcomm {

class LangMsgReader {
public:
    static constexpr uint16_t kDefaultLanguage = 1033;
    static constexpr std::size_t kMaxTextChars = 255;  // code points of one text

    // Chooses the language and file. With fallback (the opening made by Initialize) a
    // missing file of the language falls back to the default language, and when that is
    // missing too the host is notified once. Without fallback (a worker) the file is not
    // looked for and the given found flag is taken. Returns 1 when a file is ready, else 0
    // with LastError() set.
    int Open(uint16_t language, const std::string& folder, const std::string& moduleName,
             bool fallback, bool found);

    // Returns 1 with the text in out; otherwise 0 with out = "[" + LastError() + "]" when
    // bracket is set, else empty.
    int GetText(uint16_t number, std::string& out, bool bracket);

    // Forgets the open file; keeps the last error, requested language, message file name
    // and section language.
    void Close();

    uint16_t DefaultLanguage() const { return defaultLanguage_; }
    uint16_t LanguageInUse() const { return languageInUse_; }
    const std::string& Folder() const { return folder_; }
    const std::string& FileName() const { return fileName_; }
    const std::string& Path() const { return path_; }
    bool Found() const { return found_; }
    bool LocaleSet() const { return localeSet_; }
    const std::string& LastError() const { return lastError_; }
    uint16_t RequestedLanguage() const { return requestedLanguage_; }
    const std::string& MsgFileName() const { return msgFileName_; }
    uint16_t SectionLanguage() const { return sectionLanguage_; }

private:
    std::string fileText(const char* what, uint16_t number) const;

    uint16_t defaultLanguage_ = kDefaultLanguage;
    uint16_t languageInUse_ = kDefaultLanguage;
    std::string folder_;
    std::string fileName_;
    std::string path_;
    bool found_ = false;
    // Texts are UTF-8 whatever the thread's locale, so there is no locale to set: the flag
    // only marks a completed opening.
    bool localeSet_ = false;
    bool pathReady_ = false;
    std::string lastError_;
    uint16_t requestedLanguage_ = kDefaultLanguage;
    std::string msgFileName_;
    uint16_t sectionLanguage_ = kDefaultLanguage;
};

}  // namespace qelcomm
