#pragma once
// Whether the windows a test shows come up whole on their screen. The screen tests run each
// case on screens the offscreen platform stands for (see qel_add_screen_gtest).
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace qel::test {

// The screen the test program runs on: its name in the offscreen platform's configuration
// and the scale factor ("1600x1000_scale2"; "_scale1" without QT_SCALE_FACTOR).
QString screenTag();

// Why a window does not lie whole, frame included, on the free area of its screen
// ("frmOption: frame 12,40 820x530 leaves 0,0 800x500"); empty when it does.
QString offScreenFault(const QWidget* window);

// Why a window would not lie whole on the free area of its screen within a window manager's frame
// (at most openbox's in the X display tests: a title bar of 30 pixels over a 9-point title with its
// buttons, and borders of 4), or why one of its buttons would not: "box: 780x470 framed needs
// 788x504 of 800x500", "box: button OK at 20,510 80x24 leaves 0,0 800x500"; empty when it would.
// Where a manager puts the frame is for the X display tests to read: the window itself lies within
// the free area, and framed it is no larger than that.
QString framedFault(const QWidget* window);

// Watches every window the application shows from now on: as each is exposed, whether it is
// whole on its screen, and a screenshot of it ("screen_<screen>_<prefix><name>.png" in
// folder; none without a folder).
class ScreenWatch : public QObject {
public:
    explicit ScreenWatch(QString folder = {}, QString prefix = {});
    ~ScreenWatch() override;

    // The object names of the windows shown, in order.
    const QStringList& shown() const { return shown_; }
    // Their faults, one line each; empty when each came up whole.
    const QStringList& faults() const { return faults_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSet<const QObject*> exposed_;  // platform windows exposed since their show
    QString folder_;
    QString prefix_;
    QStringList shown_;
    QStringList faults_;
};

}  // namespace qel::test
