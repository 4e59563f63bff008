#pragma once
// A status bar of the main window: panels of plain text side by side. A panel springs to
// take the room the others leave, sizes itself to its text, or keeps a fixed width; a bar
// can also show one simple text over its whole width. Where the bar is too narrow for every
// text, the widest give way first, shortened with an ellipsis (a path keeps its end), and a
// shortened panel shows its whole text in a tool tip: panels never run into each other. Clicks
// on a panel are reported.
#include <QFrame>
#include <QString>

#include <functional>
#include <vector>

class QLabel;

namespace qel::window::ui {

class PanelBar : public QFrame {
public:
    enum class AutoSize { None, Spring, Contents };

    explicit PanelBar(QWidget* parent = nullptr, int panels = 1);

    int panelCount() const { return static_cast<int>(panels_.size()); }
    // Panels are numbered from 1.
    QLabel* panel(int n) const;
    void setPanelText(int n, const QString& text);
    // The panel's whole text, however it is shown.
    QString panelText(int n) const;
    void setPanelToolTip(int n, const QString& text);
    void setPanelVisible(int n, bool visible);
    void setPanelAutoSize(int n, AutoSize mode);
    // A panel that shows a path: shortened, it keeps the path's end, and its tool tip shows the
    // path in lines that fit the screen.
    void setPanelPath(int n, bool path);
    // Fixed and minimum width in twips.
    void setPanelWidth(int n, double twips);
    double panelWidth(int n) const;

    // The simple text shown over the whole bar.
    void setSimpleText(const QString& text);

    // Repaints at once, for texts set during a long operation.
    void repaintNow();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    std::function<void(int panel)> panelClicked;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    struct Panel {
        QLabel* label = nullptr;
        AutoSize mode = AutoSize::None;
        double widthTwips = 0;
        QString text;     // whole
        QString toolTip;  // set for the panel; empty: its whole text while it is shortened
        bool path = false;
    };
    // Each shown panel's width and text for the bar's width now.
    void arrange();
    // The width a panel's label takes to show a text whole.
    int needs(const QLabel* label, const QString& text) const;
    int wants(const Panel& p) const;

    std::vector<Panel> panels_;
    QLabel* measure_;  // never shown: a panel's label measured with another text
};

// A tool tip that shows text as it stands (tool tips would otherwise take markup).
QString plainToolTip(const QString& text);

}  // namespace qel::window::ui
