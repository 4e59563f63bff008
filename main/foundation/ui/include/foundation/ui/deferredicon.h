#pragma once
// Icons whose pictures are made when they are first needed.
#include <QIcon>

#include <functional>

namespace qel::foundation::ui {

// An icon whose pictures `make` provides at the first paint, size or pixmap asked of it;
// copies share what it made. For the pictures a window keeps ready that may never be on the
// screen: reading one costs more than the rest of its entry.
QIcon deferredIcon(std::function<QIcon()> make);

}  // namespace qel::foundation::ui
