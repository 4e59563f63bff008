#pragma once
// The process-wide objects of the configuration program, one context per run (and a fresh
// one per test). The start-up fills it; comMain_TerminateApp releases it.
#include "conftool/ethernettype.h"

#include "foundation/cnctypecol.h"
#include "foundation/confio.h"
#include "foundation/loglib.h"
#include "foundation/resource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::foundation {
class PromptService;
class TextCodec;
}  // namespace qel::foundation

namespace qel::conftool {

using foundation::PromptService;

// The command line's option mask and language.
class CmdLineOptions {
public:
    enum Bits : int32_t { kIgnoreDupCnc = 1, kIgnoreDupFtp = 2, kDisplayPassword = 4, kReadOnly = 8 };

    void pSetOptionMask1(int32_t mask) { mask_ = mask; }
    int32_t optionMask() const { return mask_; }
    bool pIgnoreDuplicateCncNodeName() const { return (mask_ & kIgnoreDupCnc) != 0; }
    bool pIgnoreDuplicateFtpNodeName() const { return (mask_ & kIgnoreDupFtp) != 0; }
    bool pDisplayFtpPassword() const { return (mask_ & kDisplayPassword) != 0; }
    bool pReadOnly() const { return (mask_ & kReadOnly) != 0; }
    void pLangID(int32_t id) { langId_ = id; }
    int32_t pLangID() const { return langId_; }
    bool Initialize() { return true; }
    void Terminate() {}

private:
    int32_t mask_ = 0;
    int32_t langId_ = 0;
};

struct ConfContext {
    explicit ConfContext(PromptService& prompt) : prompt(prompt) {}

    PromptService& prompt;  // every box of the program
    // EsEncd / EsDecd; null: the library.
    foundation::TextCodec* codec = nullptr;

    std::string gCommonDataFolder;  // no trailing "/"
    std::string gCommonAppData;
    std::unique_ptr<foundation::clsConfIO> gConfIO;
    std::unique_ptr<foundation::clsConfIO_Install> gConfInstall;
    std::unique_ptr<foundation::clsConfIO_ComQelPosition> gConfPosition;
    std::unique_ptr<foundation::clsConfIO_Mcn> gConfMcn;
    std::string gAppFolder;
    std::unique_ptr<foundation::LogLib> gLogConf;
    bool gLogConfOpened = false;
    int32_t gLanguage = 0;
    std::unique_ptr<CmdLineOptions> gCmdLineOptions;
    bool gReadOnly = false;
    std::unique_ptr<foundation::Resource> gResource;
    std::unique_ptr<foundation::CncTypeCol> gCncTypeCol;
    std::unique_ptr<EthernetType> gEthernetType;
    std::vector<std::string> gVersionList;
    std::string gPendingErrMsg;
    int32_t gEnableMcnCount = 0;
    std::vector<int32_t> gEnableMcnList;
    // The machine the window shows (0 before one is shown); the error reports log under it.
    std::function<int32_t()> shownMcnNo;
    // The diagnosis program the link checks start; empty: Ethprobe in the application folder.
    std::string ethprobePath;
    // The link checks started and not yet reaped.
    std::vector<pid_t> startedProbes;
    // The conversion record of the text codec, kept for the whole run.
    char codecRecord[192] = {};

    // Text n of the program's message file ("(n)" without one).
    std::string text(int32_t n) const;
    // One line of the program's log under machine mcnNo (nothing while the log is closed).
    void log(int32_t mcnNo, const std::string& line) const;
    foundation::TextCodec& textCodec();
};

}  // namespace qel::conftool
