#pragma once
// Every window of a program comes up whole on the screen it opens on.
#include <QObject>

class QWidget;

namespace qel::foundation::ui {

// Moves a top-level window, and cuts its size as far as needed (never below its least
// size), so that it lies whole, frame included where the window system has told it, on the
// free area of its screen.
void keepWholeOnScreen(QWidget* window);

// While it lives, each window of the application passes keepWholeOnScreen as it is shown,
// after its own and Qt's placement and before the window system maps it: a stored place from
// a larger screen, a scale factor or a dialog placed near its owner cannot put it out of
// reach. A program makes one before its first window.
class WholeOnScreen : public QObject {
public:
    WholeOnScreen();
    ~WholeOnScreen() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qel::foundation::ui
