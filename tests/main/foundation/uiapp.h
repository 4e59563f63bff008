#pragma once
// The foundation's form tests use the shared offscreen application of the Qt test support.
#include "qttestsupport/uiapp.h"

namespace qel::foundation::test {
using qel::test::uiApp;
using qel::test::WithApp;
}  // namespace qel::foundation::test
