#pragma once
// The process-wide objects of a window program, one context per program (and a fresh one
// per test). The start-up fills it; the shut-down releases it.
#include "foundation/busycue.h"
#include "foundation/cncdatacol.h"
#include "foundation/cnctypecol.h"
#include "foundation/confio.h"
#include "foundation/loglib.h"
#include "foundation/resource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel::foundation {

class PromptService;

struct MainContext {
    explicit MainContext(PromptService& prompt) : prompt(prompt) {}

    PromptService& prompt;  // every box of the program
    BusyCue* busy = nullptr;  // the wait pointer over calls that block; none: no cue

    std::unique_ptr<clsConfIO> gConfIO;
    std::unique_ptr<clsConfIO_Install> gConfInstall;
    std::unique_ptr<clsConfIO_Mcn> gConfMcn;
    int32_t gLanguage = 0;
    std::string gAppFolder;
    std::unique_ptr<Resource> gResource;
    std::unique_ptr<LogLib> gLogMain;
    bool gLogMainOpened = false;
    std::unique_ptr<LogLib> gLogFtp;
    bool gLogFtpOpened = false;
    std::unique_ptr<CncTypeCol> gCncTypeCol;
    std::unique_ptr<clsCncDataCol> gCncDataCol;
    std::string gPendingErrMsg;
    std::vector<int32_t> gEnableMcnList;
};

// The program's texts: gResource, created at the first call of any of these.
void Resource2_InitResource(MainContext& ctx, int32_t language, const std::string& commonDataFolder,
                            const std::string& programName);
std::string Resource2_GetResString(MainContext& ctx, int32_t n);
void Resource2_TermResource(MainContext& ctx);

// Text n through Resource2_GetResString, for the CNC data catalogue.
clsCncDataCol::TextFn Resource2_TextFn(MainContext& ctx);

}  // namespace qel::foundation
