#pragma once
// The windows' text and placement helpers under the names the configuration program's
// window code uses.
#include "foundation/ui/uitext.h"

namespace qel::conftool::ui {

using foundation::ui::place;
using foundation::ui::qs;
using foundation::ui::shown;
using foundation::ui::str;

}  // namespace qel::conftool::ui
