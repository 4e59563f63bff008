#pragma once
// The drop refusal of the window's passive surfaces (bands, bars, the debug frame, the bare
// window): a drag over one shows the no-drop pointer, a drop on one neither reads the data
// nor starts anything. The drag's pointer goes with the drag, which sets it and takes it
// back; a drop takes back no pointer it did not set.
#include <QObject>

#include <cstdint>
#include <functional>

namespace qel::window::ui {

inline constexpr int16_t kPointerDefault = 0;
inline constexpr int16_t kPointerNoDrop = 12;

class PassiveDrops : public QObject {
public:
    // pointer receives the drag pointer of a drag over a surface (12).
    explicit PassiveDrops(std::function<void(int16_t)> pointer, QObject* parent = nullptr)
        : QObject(parent), pointer_(std::move(pointer)) {}

    // Makes widget a surface that refuses drops.
    void watch(QWidget* widget);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(int16_t)> pointer_;
};

}  // namespace qel::window::ui
