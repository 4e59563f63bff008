#pragma once
// A splitter handle of the main window: a plain bar that reports presses, moves and
// releases of any mouse button in twips relative to itself. The window decides where the
// bar goes; the bar only carries the pointer shape.
#include <QWidget>

#include <functional>

namespace qel::window::ui {

class SplitterBar : public QWidget {
public:
    SplitterBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return orientation_; }

    std::function<void(double xTwips, double yTwips)> mouseDown;
    std::function<void(double xTwips, double yTwips)> mouseMove;
    std::function<void(double xTwips, double yTwips)> mouseUp;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void report(const std::function<void(double, double)>& handler, QMouseEvent* event);

    Qt::Orientation orientation_;
};

}  // namespace qel::window::ui
