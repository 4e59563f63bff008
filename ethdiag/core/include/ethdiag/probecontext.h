#pragma once
// The process-wide values of the diagnosis program and the members of its window that the
// start-up and the tests share, one context per run (and a fresh one per test).
#include <cstdint>
#include <memory>
#include <string>

namespace qel::foundation {
class PromptService;
class Resource;
class TextCodec;
}  // namespace qel::foundation

namespace qel::ethdiag {

class SvcUtl;

inline constexpr const char* kProbeMessageName = "Ethprobe.exe";
inline constexpr const char* kProbeTitle = "Ethprobe";

// OptionMask bits.
enum OptionBits : int32_t {
    kOptTopMost = 1,
    kOptCncInfoTest = 2,
    kOptServerApiTest = 4,
    kOptFtpTest = 8,
    kOptPasteOnDblClick = 16,
    kOptHideServerTabs = 32,
    kOptShowSecrets = 64,
};

struct ProbeContext {
    explicit ProbeContext(foundation::PromptService& prompt);
    ~ProbeContext();

    foundation::PromptService& prompt;  // every box of the program
    // EsDecd; null: the library.
    foundation::TextCodec* codec = nullptr;

    int32_t gLanguage = 0;
    // -1 the message file, 0 the built-in Japanese texts, any other value the English ones.
    int32_t gLanguageMode = -1;
    std::unique_ptr<foundation::Resource> gResource;
    std::string gDllVersionText;
    bool gNoxlibMissing = false;
    bool gQ7ApiMissing = false;
    bool gRigwareMissing = false;
    bool gWininetMissing = false;
    // Where the CNC library is looked for; empty: where the program binds it from.
    std::string noxlibSearchPath;

    // The window's start-up members.
    std::string mCommonDataFolder;
    std::string mTarget;
    std::string mAccessCodeArg;  // encoded
    int16_t mPingCount = 0;
    uint16_t mTcpPort = 0;
    int16_t mNoxlibTimeout = 0;
    std::string mQ7ServerHost = "127.0.0.1";
    std::string mFtpUser;
    std::string mFtpPasswdArg;  // encoded
    uint16_t mFtpPort = 21;
    int32_t mSecretsFd = -1;  // descriptor of SECRETS_FD; -1 when not given
    int32_t OptionMask = 0;

    // The CNC's option bits of the last CNC information test.
    int32_t gCncOptionBits = 0;

    // The service control object; never created here (bit 32 is always set).
    std::unique_ptr<SvcUtl> gSvcUtl;
    // The services file of the last look-up, and the last error text of that module.
    std::string gServicesFilePath;
    std::string gAddServiceError;
    // The services file the look-up and the opener use (tests name a fixture).
    std::string servicesFile = "/etc/services";

    // The window's test state.
    bool mTesting = false;
    bool mStopRequest = false;
    // The server API test started by its button is running.
    bool mQ7ApiTesting = false;
    // A signal asked the program to end; the running test stops and no further one starts.
    bool mEndRequest = false;

    // Text n of the message file ("(n)" without one).
    std::string text(int32_t n) const;
    // A message line by gLanguageMode: text n of the message file, or a built-in text.
    std::string message(int32_t n, const std::string& english, const std::string& japanese) const;
    foundation::TextCodec& textCodec();
};

bool Form1_IsMaskBitSet(const ProbeContext& ctx, int32_t bits);
void Form1_SetMaskBits(ProbeContext& ctx, int32_t bits);
bool Form1_IsOptionMask_HideQ7Test(const ProbeContext& ctx);

}  // namespace qel::ethdiag
