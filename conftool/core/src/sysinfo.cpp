/*
 * Shows the given failure text in an OK box and returns false.
 */
#include "conftool/sysinfo.h"

#include "foundation/promptservice.h"

namespace qel::conftool {

bool StartSysInfo(foundation::PromptService& prompt, const std::string& failureText) {
    prompt.show(failureText, "", foundation::kPromptOk);
    return false;
}

}  // namespace qel::conftool
