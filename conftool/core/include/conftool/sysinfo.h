#pragma once
// The about boxes' system information button. This platform has no system information tool
// to start: nothing is searched for or started, and the box says so.
#include <string>

namespace qel::foundation {
class PromptService;
}

namespace qel::conftool {

// Shows failureText in an OK box; always false.
bool StartSysInfo(foundation::PromptService& prompt, const std::string& failureText);

}  // namespace qel::conftool
