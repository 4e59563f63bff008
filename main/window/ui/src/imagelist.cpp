#include "window/ui/imagelist.h"

#include "foundation/ui/deferredicon.h"

#include <QPixmap>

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

// Each picture is read when it is first drawn (most are not on the screen when the window
// first shows), and read as PNG by name, which spares the probe of every image plugin that a
// file of unknown format costs.
void LoadImageList(ImageList& list, std::initializer_list<const char*> keys) {
    initIcons();
    for (const char* key : keys) {
        const QString k = QString::fromLatin1(key);
        if (list.contains(k)) continue;
        const QString file = QStringLiteral(":/window/icons/") + k + QStringLiteral(".png");
        list.add(k, foundation::ui::deferredIcon([file] {
                     const QPixmap picture(file, "PNG");
                     return picture.isNull() ? QIcon() : QIcon(picture);
                 }));
    }
}

}  // namespace qel::window::ui
