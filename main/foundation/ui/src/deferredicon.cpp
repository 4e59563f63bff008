/*
 * Puts off making an icon until a picture, a size or the null test is first asked of it, not when
 * the QIcon is built. The drawing and query overrides go through icon(), which fills the shared
 * Source once and forwards to the made icon. Clones copy only the shared pointer, so whichever
 * copy asks first makes the icon for the others too.
 */
#include "foundation/ui/deferredicon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>

namespace qel::foundation::ui {
namespace {

class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make)
        : source_(std::make_shared<Source>(std::move(make))) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    // Shared by the clones, so the pictures are made once.
    struct Source {
        explicit Source(std::function<QIcon()> m) : make(std::move(m)) {}
        std::function<QIcon()> make;
        QIcon icon;
    };

    const QIcon& icon() {
        // A filled make means the icon is still to be made. Clearing it marks the work as done and
        // frees what the function captured. An empty function leaves a null icon.
        if (source_->make) {
            source_->icon = source_->make();
            source_->make = nullptr;
        }
        return source_->icon;
    }

    std::shared_ptr<Source> source_;
};

}  // namespace

QIcon deferredIcon(std::function<QIcon()> make) {
    return QIcon(new DeferredIconEngine(std::move(make)));
}

}  // namespace qel::foundation::ui
