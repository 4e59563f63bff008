#include "ethdiag/startup.h"

#include "ethdiag/cmdline.h"
#include "ethdiag/icmpecho.h"
#include "ethdiag/probecontext.h"
#include "ethdiag/probeview.h"

#include "foundation/promptservice.h"
#include "foundation/resource.h"

#include <algorithm>
#include <sys/resource.h>

namespace qel::ethdiag {

using namespace foundation;

void Probe_ReadLanguage(ProbeContext& ctx, const ProbeStore& store) {
    // The store is opened only to read the language; its result does not matter.
    if (store.Initialize) store.Initialize();
    ctx.gLanguage = store.GetLanguage ? store.GetLanguage() : 0;
    if (store.Terminate) store.Terminate();
    ctx.gLanguageMode = -1;

    std::string buffer(512, ' ');
    const int32_t rc = store.GetCommonDataFolder2 ? store.GetCommonDataFolder2(buffer.data(), 511) : -1;
    if (rc != 0) {
        ctx.prompt.show("GetCommonDataFolder2 Error", "", kPromptOk);
        // Without the folder no message file is found.
        ctx.mCommonDataFolder.clear();
    } else {
        ctx.mCommonDataFolder = TrimNull(buffer);
    }

    ctx.gResource = std::make_unique<Resource>(&ctx.prompt);
    if (!ctx.gResource->Initialize(ctx.gLanguage, ctx.mCommonDataFolder, kProbeMessageName))
        ctx.prompt.show("Loading language data is failed\r\n" + ctx.gResource->mErrorMessage, "", kPromptOk);
}

void Probe_SocketLines(ProbeView& view) {
    // There is no socket layer to start: the lines describe the one there is.
    rlimit files{};
    rlim_t limit = 32767;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        limit = std::min<rlim_t>(files.rlim_cur, 32767);
    view.AddToList("szDescription:POSIX sockets");
    view.AddToList("szSystemStatus:Running");
    view.AddToList("iMaxSockets:" + std::to_string(limit));
    view.AddToList("iMaxUdpDg:65507");
    view.AddToList("lpVendorInfo:0");
    view.AddToList("-----");
}

void Probe_OpenIcmp(IcmpEcho& echo, ProbeView& view) {
    if (echo.open()) return;
    view.AddToList("ICMPCreateFile Error");
    view.AddToList("-----");
}

}  // namespace qel::ethdiag
