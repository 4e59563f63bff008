#pragma once
// The window's image lists: pictures by key.
#include <QHash>
#include <QIcon>
#include <QString>

namespace qel::window::ui {

class ImageList {
public:
    bool contains(const QString& key) const { return icons_.contains(key); }
    void add(const QString& key, const QIcon& icon) { icons_.insert(key, icon); }
    QIcon icon(const QString& key) const { return icons_.value(key); }
    int count() const { return static_cast<int>(icons_.size()); }

private:
    QHash<QString, QIcon> icons_;
};

// Fills a list with the window's own pictures of keys (":/window/icons/<key>.png").
void LoadImageList(ImageList& list, std::initializer_list<const char*> keys);

}  // namespace qel::window::ui
