#include "foundation/ui/textfit.h"

#include "foundation/ui/qtlayout.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace qel::foundation::ui {
namespace {

// A plain container the forms place controls in: a group box, a frame, a bare widget.
bool isFrame(const QWidget* w) {
    if (qobject_cast<const QGroupBox*>(w)) return true;
    const QMetaObject* m = w->metaObject();
    return m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject;
}

bool isContainer(const QWidget* w) { return isFrame(w) || qobject_cast<const QTabWidget*>(w); }

// The width a group box needs for its title, where the style puts it.
int titleNeeds(const QGroupBox* g) {
    if (g->title().isEmpty()) return 0;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (g->isFlat()) opt.features |= QStyleOptionFrame::Flat;
    const QRect title =
        g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    const int text = g->fontMetrics().size(Qt::TextShowMnemonic, g->title()).width();
    return title.left() + std::max(title.width(), text) + 1;
}

// The width a tab control needs to show its visible tabs without scrolling its row.
int tabsNeed(const QTabWidget* t) {
    const QTabBar* bar = t->tabBar();
    int row = 0;
    for (int i = 0; i < t->count(); ++i)
        if (t->isTabVisible(i)) row += bar->tabRect(i).width();
    // The row starts a little in from the control's edge and must not reach its far edge.
    const int inset = bar->style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, bar);
    return row + 2 * std::max(2, inset) + 1;
}

struct Growth {
    int dw = 0;
    int dh = 0;
    bool aboutMiddle = false;  // a single line: grown by half above and half below
};

QSize fitIn(QWidget* box);

Growth grow(QWidget* w) {
    if (auto* t = qobject_cast<QTabWidget*>(w)) {
        QSize pages(0, 0);
        for (int i = 0; i < t->count(); ++i)
            if (t->isTabVisible(i)) pages = pages.expandedTo(fitIn(t->widget(i)));
        const int dw = std::max(pages.width(), tabsNeed(t) - t->width());
        if (dw > 0 || pages.height() > 0)
            t->resize(t->width() + std::max(0, dw), t->height() + pages.height());
        return {std::max(0, dw), pages.height(), false};
    }
    if (isFrame(w)) {
        const QSize inner = fitIn(w);
        int dw = inner.width();
        if (auto* g = qobject_cast<QGroupBox*>(w)) dw = std::max(dw, titleNeeds(g) - w->width());
        if (dw > 0 || inner.height() > 0) w->resize(w->width() + dw, w->height() + inner.height());
        return {dw, inner.height(), false};
    }
    const QSize need = textNeeds(w);
    if (!need.isValid()) return {};
    const int dw = need.width() - w->width();
    const int dh = need.height() - w->height();
    if (dw <= 0 && dh <= 0) return {};
    auto* label = qobject_cast<QLabel*>(w);
    const bool wraps = label && label->wordWrap();
    QRect r = w->geometry();
    r.setWidth(need.width());
    if (!wraps) r.moveTop(std::max(0, r.top() - dh / 2));
    r.setHeight(need.height());
    w->setGeometry(r);
    return {dw, dh, !wraps};
}

// A gap in a row wider than this gives way to a grown control before what follows moves.
constexpr int kLeastGap = 6;

// What stands right of moved on its row (where it was) keeps its design gap to it, or as much
// of that as kLeastGap; what has to move pushes what follows it in turn.
void pushRow(QWidget* moved, const QRect& was, const QList<QWidget*>& kids,
             const QHash<const QWidget*, QRect>& design) {
    const QRect now = moved->geometry();
    for (QWidget* s : kids) {
        const QRect r = s->geometry();
        if (s == moved || r.top() > was.bottom() || r.bottom() < was.top() || r.left() < was.right())
            continue;
        const int gap = design.value(s).left() - design.value(moved).right() - 1;
        const int least = now.right() + 1 + std::min(gap, kLeastGap);
        if (r.left() >= least) continue;
        s->move(least, r.y());
        pushRow(s, r, kids, design);
    }
}

// A label's text keeps this much room to the box right of it on its row.
constexpr int kLabelGap = 6;

bool isLineBox(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

// Where the text of a label of one line ends (the first pixel right of it).
int textEnd(const QLabel* l) {
    QRect room = l->contentsRect();
    room.adjust(l->margin(), l->margin(), -l->margin(), -l->margin());
    const bool plain = l->textFormat() == Qt::PlainText && !l->buddy();
    const QSize text =
        l->fontMetrics().size(plain ? 0 : int(Qt::TextShowMnemonic), l->text()).boundedTo(room.size());
    return l->x() + QStyle::alignedRect(l->layoutDirection(), l->alignment(), text, room).right() + 1;
}

// The box of one line right of a label on its row, the nearest.
QWidget* boxBeside(const QLabel* l, const QList<QWidget*>& kids) {
    const int middle = l->y() + l->height() / 2;
    QWidget* best = nullptr;
    for (QWidget* s : kids) {
        const QRect r = s->geometry();
        if (!isLineBox(s) || middle < r.top() || middle > r.bottom() || r.left() <= l->x()) continue;
        if (!best || r.left() < best->x()) best = s;
    }
    return best;
}

// Moves box right to x, with the boxes the design put in its column that stand left of x, and
// what follows each on its row.
void moveColumn(QWidget* box, int x, const QList<QWidget*>& kids,
                const QHash<const QWidget*, QRect>& design) {
    const int column = design.value(box).left();
    for (QWidget* s : kids) {
        if (!isLineBox(s) || std::abs(design.value(s).left() - column) > 1 || s->x() >= x) continue;
        const QRect was = s->geometry();
        s->move(x, was.y());
        pushRow(s, was, kids, design);
    }
}

// Each label's text keeps kLabelGap to its box; the boxes of one column in the design share a
// left edge again once a grown label has pushed one of them.
void keepLabelGaps(const QList<QWidget*>& kids, const QHash<const QWidget*, QRect>& design) {
    for (QWidget* k : kids) {
        auto* l = qobject_cast<QLabel*>(k);
        if (!l || l->text().isEmpty() || l->wordWrap() || !l->pixmap().isNull()) continue;
        QWidget* box = boxBeside(l, kids);
        if (!box) continue;
        const int least = textEnd(l) + kLabelGap;
        if (box->x() < least) moveColumn(box, least, kids, design);
    }
    for (QWidget* k : kids)
        if (isLineBox(k)) moveColumn(k, k->x(), kids, design);
}

QSize fitIn(QWidget* box) {
    QList<QWidget*> kids;
    for (QWidget* c : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!c->isWindow() && !c->isHidden()) kids << c;
    if (kids.isEmpty()) return {0, 0};
    QRect before;
    QHash<const QWidget*, QRect> design;
    for (const QWidget* k : kids) {
        before |= k->geometry();
        design.insert(k, k->geometry());
    }
    // Left to right, so a row's moves add up.
    std::stable_sort(kids.begin(), kids.end(), [](const QWidget* a, const QWidget* b) {
        return a->x() != b->x() ? a->x() < b->x() : a->y() < b->y();
    });
    for (QWidget* k : kids) {
        const QRect old = k->geometry();
        const Growth g = grow(k);
        if (g.dw > 0) {
            QList<std::pair<QWidget*, QRect>> along;
            for (QWidget* s : kids) {
                const QRect r = s->geometry();
                const bool sameLeft = std::abs(r.left() - old.left()) <= 1;
                const bool sameRight = std::abs(r.right() - old.right()) <= 1;
                const bool sameRow = r.top() <= old.bottom() && r.bottom() >= old.top();
                if (s == k || !sameRight || sameRow) continue;
                if (qobject_cast<QPushButton*>(k) && qobject_cast<QPushButton*>(s) && sameLeft) {
                    // Buttons stacked in one column keep one width.
                    s->resize(r.width() + g.dw, r.height());
                } else if (isContainer(k)) {
                    // A frame's column: what ended where it ended ends there again.
                    if (sameLeft)
                        s->resize(r.width() + g.dw, r.height());
                    else
                        s->move(r.x() + g.dw, r.y());
                } else {
                    continue;
                }
                along.append({s, r});
            }
            pushRow(k, old, kids, design);
            for (const auto& [s, r] : along) pushRow(s, r, kids, design);
        }
        if (g.dh > 0 && !g.aboutMiddle) {
            for (QWidget* s : kids) {
                if (s == k) continue;
                const QRect r = s->geometry();
                const bool sameColumn = r.left() <= old.right() && r.right() >= old.left();
                if (sameColumn && r.top() >= old.bottom()) s->move(r.x(), r.y() + g.dh);
            }
        }
    }
    keepLabelGaps(kids, design);
    QRect after;
    for (const QWidget* k : kids) after |= k->geometry();
    return {std::max(0, after.right() - before.right()), std::max(0, after.bottom() - before.bottom())};
}

}  // namespace

QSize textNeeds(const QWidget* control) {
    if (auto* l = qobject_cast<const QLabel*>(control)) {
        if (l->text().isEmpty() || !l->pixmap().isNull()) return {};
        if (l->wordWrap()) return {l->width(), std::max(l->height(), l->heightForWidth(l->width()))};
        return l->size().expandedTo(l->sizeHint());
    }
    auto* b = qobject_cast<const QAbstractButton*>(control);
    if (!b || qobject_cast<const QToolButton*>(control) || b->text().isEmpty()) return {};
    return b->size().expandedTo(b->fontMetrics().size(Qt::TextShowMnemonic, b->text()) + textMargins(b));
}

QSize fitTexts(QWidget* container) { return fitIn(container); }

QSize fitFormTexts(QWidget* form, QWidget* contents) {
    const QSize grown = fitTexts(contents ? contents : form);
    if (grown.width() == 0 && grown.height() == 0) return grown;
    const QSize to = form->size() + grown;
    if (form->minimumSize() == form->maximumSize()) {
        form->setFixedSize(to);
    } else {
        if (!form->minimumSize().isNull()) form->setMinimumSize(form->minimumSize() + grown);
        form->resize(to);
    }
    return grown;
}

}  // namespace qel::foundation::ui
