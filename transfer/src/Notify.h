#pragma once
// Host notices of the library (it links no window toolkit): the handler set with
// QelComm_SetNotifyHandler, or standard error without one.
#include <string>

namespace qelcomm {

void Notify(const std::string& caption, const std::string& text);

}  // namespace qelcomm
