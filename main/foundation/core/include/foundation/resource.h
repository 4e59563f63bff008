#pragma once
// Language texts by number from the program's message file
// "<data folder>/Language/<program name>_<language id>.ini" (one section named by the
// language id; key = text number). Falls back to English (1033); each text is read once
// and kept.
#include <cstdint>
#include <map>
#include <string>

namespace qel::foundation {

class PromptService;

// One cached text: the key and the text as read (backslash-n pairs still in it), or
// "(n)" for a missing text.
struct clsRc {
    std::string mItem;
    std::string mValue;
};

// The kinds of control LoadRes can set.
enum class ResControlType { Label, CommandButton, OptionButton, CheckBox, Frame, Menu, SSTab, ComboBox, Other };

// A control as LoadRes sees it; the ui library maps the Qt widgets to it. A setter that
// cannot do its work throws.
class ResControl {
public:
    virtual ~ResControl() = default;
    virtual ResControlType type() const = 0;
    virtual std::string typeName() const = 0;  // the control's class name, for reports
    virtual void setCaption(const std::string& text) = 0;
    virtual void setTabCaption(int16_t idx, const std::string& text) = 0;
    virtual void addItem(const std::string& text) = 0;
};

class Resource {
public:
    // prompt shows the box of LoadRes; without one nothing is shown.
    explicit Resource(PromptService* prompt = nullptr) : prompt_(prompt) {}
    ~Resource() { Terminate(); }

    // Opens the message file of Language, else of 1033. False when neither exists.
    bool Initialize(int32_t Language, const std::string& CommonDataFolder, const std::string& ResName);

    int32_t pLanguage() const { return language_; }
    bool pUsingOldResource() const { return false; }

    // The error text of the last Initialize, LoadString or LoadRes.
    std::string mErrorMessage;

    // Text n with each backslash-n pair turned into CR LF; "(n)" when missing.
    std::string LoadString(int32_t Number);

    // Empties the cache; Initialize may be called again afterwards.
    void Terminate() { cache_.clear(); }

    // Puts text n into the control (tab idx of a tab control).
    void LoadRes(ResControl& ctl, int32_t Number, int16_t idx);

    const std::string& messageFilePath() const { return path_; }
    const std::string& dataFolder() const { return folder_; }
    std::size_t cacheSize() const { return cache_.size(); }

    static std::string messageFileName(const std::string& folder, const std::string& resName,
                                       int32_t language);

private:
    std::string readText(int32_t Number) const;

    PromptService* prompt_;
    int32_t language_ = 0;
    std::string folder_;
    std::string path_;
    std::map<std::string, clsRc> cache_;
};

}  // namespace qel::foundation
