#pragma once
// A run-time error ends the routine with the window's common error box; the caller goes on.
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"

#include <string>

namespace qel::window::ui {

template <typename Body>
void trapped(foundation::MainContext& ctx, const char* routine, const std::string& detail, Body body) {
    try {
        body();
    } catch (const foundation::RtError& e) {
        foundation::modNcProg_ShowErrorMessage(ctx, "frmQelMain", routine, detail, &e);
    }
}

}  // namespace qel::window::ui
