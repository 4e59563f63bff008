/*
 * Picks a message file by language and then looks up single texts in it by number. Open tries the
 * requested language and, with fallback, the default one; the path and language that GetText needs
 * are stored only once a file is accepted. GetText reads from that path or, when a step is
 * missing, composes a text that says which. Both catch exceptions and answer 1 or 0, leaving the
 * reason in lastError_.
 */
#include "LangMsgReader.h"

#include "Notify.h"

#include "platform/profile.h"

#include <cstdio>
#include <sys/stat.h>

namespace qelcomm {
namespace {

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // Whatever exists and is not a directory passes. stat follows links, so a link is judged by
    // its target.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string buildFileName(const std::string& moduleName, uint16_t language) {
    return moduleName + "_" + std::to_string(language) + ".ini";
}

// Cuts a UTF-8 text after its first maxChars code points.
std::string cutChars(const std::string& s, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character; the others start one. For "aéb" (61 C3
        // A9 62) and a limit of 2, the cut falls before byte 3, so é stays whole.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

}  // namespace

void LangMsgReader::Close() {
    languageInUse_ = defaultLanguage_;
    folder_.clear();
    fileName_.clear();
    path_.clear();
    found_ = false;
    localeSet_ = false;
    pathReady_ = false;
}

int LangMsgReader::Open(uint16_t language, const std::string& folder,
                        const std::string& moduleName, bool fallback, bool found) {
    requestedLanguage_ = language;
    // Forgets the previous file first, so a failed opening cannot leave GetText reading the old
    // one.
    Close();
    std::string dir;
    try {
        // Trailing slashes go, as one is added below: "/msg//" becomes "/msg", and "/" becomes
        // empty, which still gives a path in the root.
        dir = folder;
        while (!dir.empty() && dir.back() == '/') dir.pop_back();
        uint16_t chosen = language;
        std::string fileName = buildFileName(moduleName, chosen);
        std::string path = dir + "/" + fileName;
        bool isFound = found;
        if (fallback) {
            if (isRegularFile(path)) {
                isFound = true;
            } else {
                // If 1041 is requested and has no file, 1033 is tried; requestedLanguage_ stays
                // 1041 and is what the error texts report.
                chosen = defaultLanguage_;
                fileName = buildFileName(moduleName, chosen);
                path = dir + "/" + fileName;
                isFound = isRegularFile(path);
            }
        }
        // Stored before the outcome is tested, so that fileText can name the file tried last even
        // after a failure.
        msgFileName_ = fileName;
        sectionLanguage_ = chosen;
        found_ = isFound;
        if (!isFound) {
            lastError_ = "File not found.(Language=" + std::to_string(language) +
                         ",Path=" + path + ")";
            if (fallback)
                Notify(moduleName, "File not found.\nLanguage=" + std::to_string(language) +
                                       "\nPath=" + path);
            return 0;
        }
        languageInUse_ = chosen;
        folder_ = dir;
        fileName_ = fileName;
        path_ = path;
        localeSet_ = true;
        pathReady_ = true;
        return 1;
    } catch (...) {
        // Composing the text allocates and can throw in turn; the inner handler keeps that from
        // leaving Open.
        try {
            lastError_ = "Unknown Exception.(Language=" + std::to_string(language) +
                         ", Folder=" + folder + ")";
        } catch (...) {
        }
        // Takes back found_, which may already be set when a later copy throws.
        Close();
        return 0;
    }
}

std::string LangMsgReader::fileText(const char* what, uint16_t number) const {
    return std::string(what) + ".(File=" + msgFileName_ +
           ", Section=" + std::to_string(sectionLanguage_) + ", Key=" + std::to_string(number) +
           ", Language=" + std::to_string(requestedLanguage_) + ")";
}

int LangMsgReader::GetText(uint16_t number, std::string& out, bool bracket) {
    try {
        if (!found_) {
            lastError_ = fileText("File not found", number);
        } else if (!localeSet_) {
            lastError_ = fileText("SetThreadLocale is error", number);
        } else if (!pathReady_) {
            lastError_ = fileText("Path is not create", number);
        } else {
            std::string text = qel::profile::readString(path_, std::to_string(languageInUse_),
                                                        std::to_string(number), "");
            // An empty answer counts as missing, so a key with an empty value is reported as not
            // found.
            if (!text.empty()) {
                out = cutChars(text, kMaxTextChars);
                return 1;
            }
            lastError_ = fileText("Resouce not found", number);
        }
    } catch (...) {
        try {
            lastError_ = fileText("Unknown Exception", number);
        } catch (...) {
            lastError_.clear();
        }
    }
    try {
        // With bracket the caller gets a text to show in place of the message. On failure out is
        // overwritten in either case.
        out = bracket ? "[" + lastError_ + "]" : std::string();
    } catch (...) {
        out.clear();
    }
    return 0;
}

}  // namespace qelcomm
