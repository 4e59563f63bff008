#include "window/ui/imagelist.h"

// The pictures live in a static library: their resource is registered by hand (from the
// global namespace, where the resource's function is).
static void initIcons() {
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace qel::window::ui {

void LoadImageList(ImageList& list, std::initializer_list<const char*> keys) {
    initIcons();
    for (const char* key : keys) {
        const QString k = QString::fromLatin1(key);
        if (!list.contains(k)) list.add(k, QIcon(QStringLiteral(":/window/icons/") + k + QStringLiteral(".png")));
    }
}

}  // namespace qel::window::ui
