#pragma once
// Service control of the connection server. The setup library it drives and the service
// itself exist only on the other platform, so this class never initialises and never
// reports a state: every operation fails with a text that says so. The window never creates
// an object of it (OptionMask bit 32 is always set).
#include <cstdint>
#include <string>

namespace qel::foundation {
class PromptService;
}

namespace qel::ethdiag {

inline constexpr const char* kRigwareFile = "Rigware.DLL";

class SvcUtl {
public:
    // searchPath: where the setup library is looked for ("" the system's search order).
    explicit SvcUtl(foundation::PromptService& prompt, std::string searchPath = "");
    // Shows "SvcUtl is not Terminated" when it is released while initialised.
    ~SvcUtl();
    SvcUtl(const SvcUtl&) = delete;
    SvcUtl& operator=(const SvcUtl&) = delete;

    bool pInitialized() const { return initialized_; }
    int16_t pErrCode() const { return errCode_; }
    void pDispErrMsgBox(bool show) { dispErrMsgBox_ = show; }
    const std::string& pErrMsg() const { return errMsg_; }
    void pSleepRegistToStart(int32_t ms) { sleepRegistToStart_ = ms; }

    static constexpr int32_t pLangJapanese() { return 0; }
    static constexpr int32_t pLangEnglish() { return 1; }
    static constexpr int32_t pSvcCondStopped() { return 1; }
    static constexpr int32_t pSvcCondStartPending() { return 2; }
    static constexpr int32_t pSvcCondStopPending() { return 3; }
    static constexpr int32_t pSvcCondRunning() { return 4; }
    static constexpr int32_t pSvcStartTypeAutoStart() { return 2; }
    static constexpr int32_t pSvcStartTypeDemandStart() { return 3; }

    // Looks the setup library up; false with pErrCode 1 either way (missing, or present
    // but not loadable here). Texts in Japanese for LangID 0, else in English.
    bool mInitialize(int32_t LangID);
    // Always true.
    bool mTerminate();
    // False with the not-available text; lSrvStatus is left as it is.
    bool mStartStopService(const std::string& ServiceName, bool bStart);
    bool mGetServiceStatus(const std::string& ServiceName, int32_t& lSrvStatus);
    bool mSetupService(const std::string& szSrvExeName, const std::string& szSrvName,
                       const std::string& szSrvDispName, int32_t lSrvStartType);
    bool mRemoveService(const std::string& szSrvExeName, const std::string& szSrvName,
                        const std::string& szSrvDispName);

    // The failure text of the operations, by language.
    static std::string notAvailableText(int32_t langId);

private:
    bool fail(const std::string& text, const std::string& title);
    bool notAvailable(const char* englishTitle, const char* japaneseTitle);

    foundation::PromptService& prompt_;
    std::string searchPath_;
    bool initialized_ = false;
    bool dispErrMsgBox_ = false;
    std::string errMsg_;
    int16_t errCode_ = 0;
    int32_t sleepRegistToStart_ = 1000;
    int32_t langId_ = 0;
};

}  // namespace qel::ethdiag
