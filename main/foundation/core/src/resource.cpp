/*
 * Picks a message file for a language and hands out its numbered texts. Initialize settles path_
 * and language_, which readText uses for each lookup; LoadString puts a cache and the line break
 * expansion on top, and LoadRes carries the text on to a control. Until Initialize has succeeded
 * path_ is empty, and a number not yet cached gives only its placeholder. Problems are left in
 * mErrorMessage.
 */
#include "foundation/resource.h"

#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "platform/profile.h"

#include <exception>
#include <sys/stat.h>

namespace qel::foundation {
namespace {

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string expandLineBreaks(const std::string& raw) {
    std::string out;
    // An escape of two characters turns into two characters, CR and LF, so the result is exactly
    // as long as raw.
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end, or before any other letter, is copied as it stands.
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

}  // namespace

// The folder must already end in a slash: "/d/", "Msg" and 1041 give "/d/Language/Msg_1041.ini".
std::string Resource::messageFileName(const std::string& folder, const std::string& resName,
                                      int32_t language) {
    return folder + "Language/" + resName + "_" + std::to_string(language) + ".ini";
}

bool Resource::Initialize(int32_t Language, const std::string& CommonDataFolder,
                          const std::string& ResName) {
    std::string folder = CommonDataFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    mErrorMessage.clear();

    std::string path = messageFileName(folder, ResName, Language);
    if (isRegularFile(path)) {
        language_ = Language;
        folder_ = folder;
        path_ = path;
        return true;
    }
    // This note stays when the fallback below succeeds, so true with a message set means that file
    // 1033 stands in for the language asked for.
    mErrorMessage = "No such file (" + path + ")\r\n";
    std::string english = messageFileName(folder, ResName, 1033);
    if (isRegularFile(english)) {
        // readText looks texts up under language_, so it has to follow the file really chosen, not
        // the one asked for.
        language_ = 1033;
        folder_ = folder;
        path_ = english;
        return true;
    }
    // On failure language_, folder_ and path_ keep what they held before the call.
    mErrorMessage += "No such file (" + english + ")\r\nCannot open message file\r\nResource:Initialize";
    return false;
}

std::string Resource::readText(int32_t Number) const {
    char buf[512];
    std::size_t n = profile::readString(path_, std::to_string(language_), std::to_string(Number), "",
                                        buf, sizeof buf);
    // An absent text and an empty one look the same from here on; LoadString treats both as not
    // existing.
    if (n == 0) return {};
    return std::string(buf, n).c_str();  // cut at a NUL, as the text ends there
}

std::string Resource::LoadString(int32_t Number) {
    mErrorMessage.clear();
    const std::string key = std::to_string(Number);
    std::string raw;
    try {
        auto it = cache_.find(key);
        if (it != cache_.end()) {
            raw = it->second.mValue;
        } else {
            raw = path_.empty() ? std::string() : readText(Number);
            if (raw.empty()) {
                mErrorMessage = "Not exist\r\n";
                raw = "(" + key + ")";
            }
            // The text is cached unexpanded, so a hit and a fresh read both go through
            // expandLineBreaks below.
            cache_.emplace(key, clsRc{key, raw});
        }
    } catch (const RtError& e) {
        mErrorMessage = e.description + "(" + std::to_string(e.number) + ")\r\n";
        // A lookup that throws is not cached, so the next call for this number tries again.
        raw.clear();
    } catch (const std::exception& e) {
        mErrorMessage = std::string(e.what()) + "(" + std::to_string(kErrInvalidArgument) + ")\r\n";
        raw.clear();
    }
    if (!mErrorMessage.empty()) {
        mErrorMessage += "Resource:LoadString(" + key + ", [" + path_ + "])\r\n";
        // After an error the caller gets the placeholder, such as "(12)", or an empty text if
        // something threw.
        return raw;
    }
    return expandLineBreaks(raw);
}

void Resource::LoadRes(ResControl& ctl, int32_t Number, int16_t idx) {
    const ResControlType type = ctl.type();
    if (type == ResControlType::Other) {
        mErrorMessage = "LoadRes(" + std::to_string(Number) + "):Invalid control type [" +
                        ctl.typeName() + "]";
        if (prompt_) prompt_->show(mErrorMessage, "", kPromptOk);
        return;
    }
    // A placeholder is shown on the control like any other text, and LoadString's message remains
    // unless the control throws.
    std::string text = LoadString(Number);
    try {
        switch (type) {
        case ResControlType::SSTab: ctl.setTabCaption(idx, text); break;
        case ResControlType::ComboBox: ctl.addItem(text); break;
        default: ctl.setCaption(text); break;
        }
    } catch (const std::exception&) {
        // A control without such a property keeps its text; the failure is only noted.
        mErrorMessage = "LoadRes(" + std::to_string(Number) + ")";
    }
}

}  // namespace qel::foundation
