#pragma once
// Acts on a modal dialog the command under test opens, from the event loop the dialog runs.
#include "qttestsupport/modalanswerer.h"

namespace qel::window::ui {

using qel::test::onModal;

}  // namespace qel::window::ui
