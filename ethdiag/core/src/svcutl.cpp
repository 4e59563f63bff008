/*
 * Refuses every request to control a system service. The start, stop, status, setup and removal
 * calls hand a pair of titles to notAvailable, which picks the language and passes the text to
 * fail, where the error is recorded and false returned. The language is the one last given to
 * mInitialize, so that call belongs before the others.
 */
#include "ethdiag/svcutl.h"

#include "conftool/fileutil.h"
#include "foundation/promptservice.h"

namespace qel::ethdiag {

SvcUtl::SvcUtl(foundation::PromptService& prompt, std::string searchPath)
    : prompt_(prompt), searchPath_(std::move(searchPath)) {}

SvcUtl::~SvcUtl() {
    if (initialized_) prompt_.show("SvcUtl is not Terminated", "", foundation::kPromptOk);
}

std::string SvcUtl::notAvailableText(int32_t langId) {
    return langId == 0 ? "このシステムではサービス制御を使用できません" : "Service control is not available on this system";
}

bool SvcUtl::fail(const std::string& text, const std::string& title) {
    // Text and code are stored whether or not the box is shown; a later failure overwrites them.
    errMsg_ = text;
    errCode_ = 1;
    if (dispErrMsgBox_) prompt_.show(text, title, foundation::kPromptWarning);
    return false;
}

bool SvcUtl::notAvailable(const char* englishTitle, const char* japaneseTitle) {
    // Language 0 takes the Japanese title, every other value the English one, matching the text's
    // own choice.
    return fail(notAvailableText(langId_), langId_ == 0 ? japaneseTitle : englishTitle);
}

bool SvcUtl::mInitialize(int32_t LangID) {
    // Set before the search, since notAvailable reads it below.
    langId_ = LangID;
    conftool::FileUtil util;
    std::string path;
    if (!util.mSearchPath(searchPath_, kRigwareFile, "", path)) {
        return fail(LangID == 0 ? std::string(kRigwareFile) + "がありません" : std::string(kRigwareFile) + " not Exist",
                    LangID == 0 ? "サービスの動作確認" : "Confirming System Service");
    }
    // A file of that name is a library of the other platform: it cannot be loaded here.
    return notAvailable("Confirming System Service", "サービスの動作確認");
}

bool SvcUtl::mTerminate() {
    // The last failure's text and code stay as they were.
    initialized_ = false;
    return true;
}

bool SvcUtl::mStartStopService(const std::string&, bool bStart) {
    return bStart ? notAvailable("Starting System Service", "サービスの開始")
                  : notAvailable("Stopping System Service", "サービスの終了");
}

// The status argument is never written, so a caller must look at the result first.
bool SvcUtl::mGetServiceStatus(const std::string&, int32_t&) {
    return notAvailable("Confirming System Service", "サービスの動作確認");
}

bool SvcUtl::mSetupService(const std::string&, const std::string&, const std::string&, int32_t) {
    return notAvailable("Adding System Service", "サービスの登録");
}

bool SvcUtl::mRemoveService(const std::string&, const std::string&, const std::string&) {
    return notAvailable("Removing System Service", "サービスの削除");
}

}  // namespace qel::ethdiag
