/*
 * Hands out message texts, log lines and a text codec, and copes when one is not set up: a missing
 * resource gives the bare number, a missing log drops the line.
 */
#include "conftool/confcontext.h"

#include "foundation/textcodec.h"

#include <exception>

namespace qel::conftool {

std::string ConfContext::text(int32_t n) const {
    if (!gResource) return "(" + std::to_string(n) + ")";
    return gResource->LoadString(n);
}

void ConfContext::log(int32_t mcnNo, const std::string& line) const {
    if (!gLogConf || !gLogConfOpened) return;
    try {
        gLogConf->WriteLog(mcnNo, line);
    } catch (const std::exception&) {
        // The box has told the user.
    }
}

foundation::TextCodec& ConfContext::textCodec() {
    static foundation::VexcodeCodec library;
    return codec ? *codec : library;
}

}  // namespace qel::conftool
