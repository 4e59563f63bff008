#pragma once
// A status bar of the main window: panels of plain text side by side. A panel springs to
// take the room the others leave, sizes itself to its text, or keeps a fixed width; a bar
// can also show one simple text over its whole width. Clicks on a panel are reported.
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
    QString panelText(int n) const;
    void setPanelToolTip(int n, const QString& text);
    void setPanelVisible(int n, bool visible);
    void setPanelAutoSize(int n, AutoSize mode);
    // Fixed and minimum width in twips.
    void setPanelWidth(int n, double twips);
    double panelWidth(int n) const;

    // The simple text shown over the whole bar.
    void setSimpleText(const QString& text);

    // Repaints at once, for texts set during a long operation.
    void repaintNow();

    std::function<void(int panel)> panelClicked;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Panel {
        QLabel* label = nullptr;
        AutoSize mode = AutoSize::None;
        double widthTwips = 0;
    };
    void applySize(Panel& p);

    std::vector<Panel> panels_;
};

// A tool tip that shows text as it stands (tool tips would otherwise take markup).
QString plainToolTip(const QString& text);

}  // namespace qel::window::ui
