#pragma once
// The connection-server API test. The connection server and its library exist only on the
// other platform: the test gets as far as the library's first call, says that the library is
// not available and fails, so a run from the configuration program stops there.
#include <string>

namespace qel::ethdiag {

struct ProbeContext;
class ProbeView;

// True only when the start-up found the library missing (it never looks here); otherwise
// false after a box. Clears mStopRequest and mQ7ApiTesting and puts the button's caption back.
bool Form1_ServerApiTest(ProbeContext& ctx, ProbeView& view);

// The texts of the test's boxes, by gLanguageMode (Japanese for 0, else English).
std::string ServerApi_NoTargetText(const ProbeContext& ctx);
std::string ServerApi_NotAvailableText(const ProbeContext& ctx);

}  // namespace qel::ethdiag
