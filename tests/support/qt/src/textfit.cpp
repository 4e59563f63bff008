#include "qttestsupport/textfit.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <set>

namespace qel::test {
namespace {

constexpr const char* kLatinFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kJapaneseFontFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

QString nameOf(const QWidget* w, const QWidget* form) {
    QStringList parts;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        QString n = p->objectName();
        if (n.isEmpty()) n = QString::fromLatin1(p->metaObject()->className());
        const QVariant index = p->property("Index");
        if (index.isValid()) n += QStringLiteral("(%1)").arg(index.toInt());
        parts.prepend(n);
        if (p == form) break;
    }
    return parts.join(QLatin1Char('/'));
}

// The text a control shows: its '&' marks drawn as underlines, never as characters.
QString shownText(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

QString buttonText(const QWidget* w) {
    if (qobject_cast<const QToolButton*>(w)) return {};
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    return {};
}

// A control whose text is a caption: a label with text, a push button, a check box or an
// option button with text, a group box with a title.
bool hasCaption(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return !l->text().trimmed().isEmpty();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return !g->title().isEmpty();
    return !buttonText(w).trimmed().isEmpty();
}

// An empty label without a frame or a background of its own: nothing a neighbour can cover.
bool drawsNothing(const QWidget* w) {
    auto* l = qobject_cast<const QLabel*>(w);
    return l && l->text().isEmpty() && l->pixmap().isNull() && l->frameShape() == QFrame::NoFrame &&
           !l->autoFillBackground();
}

// The least room between a label's text and the box it names: the least gap the forms' own fit
// keeps in a row.
constexpr int kLabelGap = 6;
// A label's text and its box share a vertical centre within this many pixels.
constexpr double kLevelSlack = 2;
// Boxes of rows whose left edges are this close, but not the same, were meant to be in line.
constexpr int kInLineSlack = 8;

// A window's size grip, or a bar that drags the panes' edges (its pointer says so): each lies
// over the edges or the corner it moves.
bool isHandle(const QWidget* w) {
    if (qobject_cast<const QSizeGrip*>(w)) return true;
    const Qt::CursorShape shape = w->cursor().shape();
    return w->testAttribute(Qt::WA_SetCursor) &&
           (shape == Qt::SplitHCursor || shape == Qt::SplitVCursor);
}

// A box of one line: a text box, a drop-down, a spin box.
bool isLineBox(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

// A control a label can name: a box of one line, or a list or text area.
bool isBox(const QWidget* w) { return isLineBox(w) || qobject_cast<const QAbstractScrollArea*>(w); }

// A parent whose children the form places itself, each beside the others: the form, a frame,
// a bare page. The children of composite controls (a tab control's bar over its pages, a
// drop-down's parts) are placed by the control.
bool placesChildren(const QWidget* p, const QWidget* form) {
    if (p == form || qobject_cast<const QDialog*>(p) || qobject_cast<const QMainWindow*>(p) ||
        qobject_cast<const QGroupBox*>(p))
        return true;
    const QMetaObject* m = p->metaObject();
    return m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject;
}

// Where a label draws its text, in its parent's coordinates.
QRectF labelTextRect(const QLabel* l) {
    QRect room = l->contentsRect();
    const int m = l->margin();
    room.adjust(m, m, -m, -m);
    // A framed label without an indent of its own keeps half an "x" from its frame.
    int indent = l->indent();
    if (indent < 0 && l->frameWidth() > 0)
        indent = l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - m;
    if (indent > 0) {
        const Qt::Alignment a = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
        if (a & Qt::AlignLeft) room.setLeft(room.left() + indent);
        if (a & Qt::AlignRight) room.setRight(room.right() - indent);
        if (a & Qt::AlignTop) room.setTop(room.top() + indent);
        if (a & Qt::AlignBottom) room.setBottom(room.bottom() - indent);
    }
    const bool plain = l->textFormat() == Qt::PlainText && !l->buddy();
    const QSize text =
        l->fontMetrics().size(plain ? 0 : int(Qt::TextShowMnemonic), l->text()).boundedTo(room.size());
    const QRect r = QStyle::alignedRect(l->layoutDirection(), l->alignment(), text, room);
    return QRectF(r.translated(l->pos()));
}

double middleOf(const QRectF& r) { return r.top() + r.height() / 2; }

// The rows of text a box's frame leaves for its text.
int textRoom(QWidget* box) {
    if (auto* e = qobject_cast<QLineEdit*>(box)) {
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.rect = e->rect();
        opt.lineWidth =
            e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        if (e->isReadOnly()) opt.state |= QStyle::State_ReadOnly;
        const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
        const QMargins m = e->textMargins();
        return r.height() - m.top() - m.bottom();
    }
    if (auto* c = qobject_cast<QComboBox*>(box)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        opt.subControls = QStyle::SC_All;
        return c->style()
            ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c)
            .height();
    }
    return -1;
}

struct Checker {
    QWidget* form;
    std::set<QString> seen;
    QStringList faults;
    QList<std::pair<QLabel*, QWidget*>> rows;  // labels and their boxes of one pass

    void fault(const QWidget* w, const QString& what) {
        const QString line = nameOf(w, form) + QStringLiteral(": ") + what;
        if (seen.insert(line).second) faults << line;
    }

    void needs(const QWidget* w, const QString& text, QSize need, QSize has) {
        if (need.width() > has.width())
            fault(w, QStringLiteral("\"%1\" needs %2 px wide, has %3")
                         .arg(text)
                         .arg(need.width())
                         .arg(has.width()));
        if (need.height() > has.height())
            fault(w, QStringLiteral("\"%1\" needs %2 px high, has %3")
                         .arg(text)
                         .arg(need.height())
                         .arg(has.height()));
    }

    void label(QLabel* l) {
        if (l->text().trimmed().isEmpty() || !l->pixmap().isNull()) return;
        const QString text =
            l->textFormat() == Qt::PlainText && !l->buddy() ? l->text() : shownText(l->text());
        if (l->wordWrap()) {
            needs(l, text, QSize(0, l->heightForWidth(l->width())), l->size());
            return;
        }
        needs(l, text, l->sizeHint(), l->size());
    }

    // A label's text lies inside every pane it stands in, up to the form (the panes inside a
    // scroll area's view excepted, which scroll): a pane's edge would cut it without an
    // ellipsis.
    void cutByPane(QLabel* l) {
        if (l == form || l->text().trimmed().isEmpty() || !l->pixmap().isNull()) return;
        const QRectF text = labelTextRect(l).translated(-QPointF(l->pos()));
        for (QWidget* a = l->parentWidget(); a; a = a->parentWidget()) {
            if (qobject_cast<QAbstractScrollArea*>(a->parentWidget())) return;
            const QRectF in = text.translated(QPointF(l->mapTo(a, QPoint(0, 0))));
            if (in.left() < 0 || in.top() < 0 || in.right() > a->width() || in.bottom() > a->height()) {
                fault(l, QStringLiteral(
                             "\"%1\" is cut at the edge of %2 (its text %3,%4 to %5,%6 in %7x%8)")
                             .arg(l->text())
                             .arg(nameOf(a, form))
                             .arg(in.left())
                             .arg(in.top())
                             .arg(in.right())
                             .arg(in.bottom())
                             .arg(a->width())
                             .arg(a->height()));
                return;
            }
            if (a == form) return;
        }
    }

    // The room a style gives a button's text, against the text in the button's font.
    void button(QAbstractButton* b) {
        const QString text = b->text();
        if (text.trimmed().isEmpty() || qobject_cast<QToolButton*>(b)) return;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = text;
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        QStyle::SubElement room = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(b)) room = QStyle::SE_CheckBoxContents;
        if (qobject_cast<QRadioButton*>(b)) room = QStyle::SE_RadioButtonContents;
        if (auto* p = qobject_cast<QPushButton*>(b)) {
            if (p->isFlat()) opt.features |= QStyleOptionButton::Flat;
            if (p->menu()) opt.features |= QStyleOptionButton::HasMenu;
            if (p->isDefault() || p->autoDefault())
                opt.features |= QStyleOptionButton::AutoDefaultButton;
        }
        const QRect area = b->style()->subElementRect(room, &opt, b);
        QSize need = b->fontMetrics().size(Qt::TextShowMnemonic, text);
        if (!b->icon().isNull()) need.rwidth() += b->iconSize().width() + 4;
        needs(b, shownText(text), need, area.size());
        // A push button's caption keeps the style's margin inside the bevel, as its size hint does.
        if (room == QStyle::SE_PushButtonContents && need.width() <= area.width()) {
            const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b);
            if (need.width() + margin > area.width())
                fault(b, QStringLiteral("\"%1\" keeps %2 px of margin, needs %3")
                             .arg(shownText(text))
                             .arg(area.width() - need.width())
                             .arg(margin));
        }
    }

    // A box of one line holds a line of text inside its frame.
    void lineBox(QWidget* box) {
        const int room = textRoom(box);
        const int need = box->fontMetrics().height();
        if (room >= 0 && room < need)
            fault(box, QStringLiteral("%1 px high leave %2 px inside the frame for a line of %3")
                           .arg(box->height())
                           .arg(room)
                           .arg(need));
    }

    // The box a label names: its buddy, else the nearest box right of its text on its row.
    QWidget* namedBox(QLabel* l) {
        if (QWidget* b = l->buddy(); b && b->isVisibleTo(form) && b->parentWidget() == l->parentWidget())
            return b;
        const QRectF text = labelTextRect(l);
        const double middle = middleOf(text);
        QWidget* best = nullptr;
        for (QWidget* s : l->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!isBox(s) || !s->isVisibleTo(form) || s->isWindow()) continue;
            const QRect r = s->geometry();
            if (middle < r.top() || middle > r.bottom() + 1 || r.left() <= text.left()) continue;
            if (!best || r.left() < best->x()) best = s;
        }
        return best;
    }

    // A label keeps a gap to the box it names and stands level with it.
    void labelRow(QLabel* l) {
        if (l->text().trimmed().isEmpty() || !l->pixmap().isNull() || l->wordWrap() ||
            !l->parentWidget())
            return;
        QWidget* box = namedBox(l);
        if (!box) return;
        const QRectF text = labelTextRect(l);
        const QRect r = box->geometry();
        const bool beside = r.left() > text.left() && r.top() < text.bottom() && r.bottom() > text.top();
        if (!beside) return;
        const int gap = r.left() - int(std::lround(text.right()));
        if (gap < kLabelGap)
            fault(l, QStringLiteral("\"%1\" is %2 px from %3, needs %4")
                         .arg(l->text())
                         .arg(gap)
                         .arg(nameOf(box, form))
                         .arg(kLabelGap));
        if (!isLineBox(box)) return;
        const double off = middleOf(text) - middleOf(QRectF(r));
        if (std::fabs(off) > kLevelSlack)
            fault(l, QStringLiteral("\"%1\" stands %2 px off the middle of %3")
                         .arg(l->text())
                         .arg(off)
                         .arg(nameOf(box, form)));
        rows.append({l, box});
    }

    // Boxes of rows a few pixels apart from the same left edge were meant to share it.
    void rowsInLine() {
        for (qsizetype i = 0; i < rows.size(); ++i)
            for (qsizetype j = i + 1; j < rows.size(); ++j) {
                QWidget* a = rows[i].second;
                QWidget* b = rows[j].second;
                if (a == b || !a->isVisibleTo(form) || !b->isVisibleTo(form)) continue;
                const QRect ra(a->mapTo(form, QPoint(0, 0)), a->size());
                const QRect rb(b->mapTo(form, QPoint(0, 0)), b->size());
                if (ra.top() <= rb.bottom() && rb.top() <= ra.bottom()) continue;  // one row
                const int dx = std::abs(ra.left() - rb.left());
                if (dx > 0 && dx <= kInLineSlack)
                    fault(b,
                          QStringLiteral("is %1 px out of line with %2").arg(dx).arg(nameOf(a, form)));
            }
        rows.clear();
    }

    void groupBox(QGroupBox* g) {
        if (g->title().isEmpty()) return;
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
        const int need = g->fontMetrics().horizontalAdvance(shownText(g->title()));
        if (title.width() < need || title.right() >= g->width())
            fault(g, QStringLiteral("title \"%1\" needs %2 px from %3, the box is %4 wide")
                         .arg(shownText(g->title()))
                         .arg(need)
                         .arg(title.left())
                         .arg(g->width()));
    }

    void tabs(QTabWidget* t) {
        QTabBar* bar = t->tabBar();
        const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        for (int i = 0; i < t->count(); ++i) {
            if (!t->isTabVisible(i)) continue;
            const QRect r = bar->tabRect(i);
            const QString text = shownText(t->tabText(i));
            const int need =
                bar->fontMetrics().size(Qt::TextShowMnemonic, t->tabText(i)).width() + space;
            // A squeezed tab elides its title; one beyond the bar sits behind the scroll buttons.
            if (r.width() < need || r.right() >= bar->width() || bar->geometry().right() >= t->width())
                fault(t,
                      QStringLiteral("tab \"%1\" needs %2 px, has %3 of a bar %4 wide in a box %5 wide")
                          .arg(text)
                          .arg(need)
                          .arg(r.width())
                          .arg(bar->width())
                          .arg(t->width()));
        }
    }

    // Captioned controls never overlap a sibling, except a frame whose top edge they stand
    // on as its title; they lie inside their parent.
    void neighbours(QWidget* parent) {
        if (qobject_cast<QAbstractScrollArea*>(parent->parentWidget())) return;
        QList<QWidget*> shown;
        for (QWidget* c : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (c->isVisibleTo(form) && !c->isWindow() && !drawsNothing(c) && !isHandle(c)) shown << c;
        for (QWidget* c : shown) {
            if (!hasCaption(c)) continue;
            if (!parent->rect().contains(c->geometry()))
                fault(c, QStringLiteral("reaches past its parent (%1,%2 %3x%4 in %5x%6)")
                             .arg(c->x())
                             .arg(c->y())
                             .arg(c->width())
                             .arg(c->height())
                             .arg(parent->width())
                             .arg(parent->height()));
            for (QWidget* o : shown) {
                if (o == c || !c->geometry().intersects(o->geometry())) continue;
                if (hasCaption(o) && std::less<QWidget*>()(o, c)) continue;  // the pair once
                if (standsOnTopEdge(c, o)) continue;
                fault(c, QStringLiteral("runs into %1").arg(nameOf(o, form)));
            }
        }
        // In a parent that places its controls, no two controls overlap at all.
        if (!placesChildren(parent, form)) return;
        for (qsizetype i = 0; i < shown.size(); ++i)
            for (qsizetype j = i + 1; j < shown.size(); ++j) {
                QWidget* a = shown[i];
                QWidget* b = shown[j];
                if (hasCaption(a) || hasCaption(b) || !a->geometry().intersects(b->geometry())) continue;
                if (standsOnTopEdge(a, b) || standsOnTopEdge(b, a)) continue;
                const QRect both = a->geometry() & b->geometry();
                fault(a, QStringLiteral("overlaps %1 by %2x%3 px")
                             .arg(nameOf(b, form))
                             .arg(both.width())
                             .arg(both.height()));
            }
    }

    // A control standing on the top edge of a frame without a title, as its title.
    static bool standsOnTopEdge(const QWidget* c, const QWidget* o) {
        const bool frame =
            qobject_cast<const QGroupBox*>(o) || o->metaObject() == &QFrame::staticMetaObject;
        const bool onTopEdge = c->y() <= o->y() && c->geometry().bottom() > o->y();
        return frame && !hasCaption(o) && onTopEdge;
    }

    void run() {
        QList<QWidget*> all{form};
        all += form->findChildren<QWidget*>();
        for (QWidget* w : all) {
            if (w != form && !w->isVisibleTo(form)) continue;
            if (auto* l = qobject_cast<QLabel*>(w)) {
                label(l);
                cutByPane(l);
                if (w != form) labelRow(l);
            }
            if (auto* b = qobject_cast<QAbstractButton*>(w)) button(b);
            if (auto* g = qobject_cast<QGroupBox*>(w)) groupBox(g);
            if (auto* t = qobject_cast<QTabWidget*>(w)) tabs(t);
            if (isLineBox(w)) lineBox(w);
            neighbours(w);
        }
        rowsInLine();
    }
};

void settle() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

}  // namespace

QString useFixedFonts() {
    for (const char* file : {kLatinFontFile, kJapaneseFontFile}) {
        if (!QFile::exists(QString::fromLatin1(file)))
            return QStringLiteral("%1 is missing (the packages fonts-dejavu-core and fonts-noto-cjk)")
                .arg(file);
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id < 0) return QStringLiteral("%1 cannot be loaded").arg(file);
    }
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSize(9);
    QApplication::setFont(font);
    return {};
}

QStringList textFitFaults(QWidget* form) {
    Checker checker{form, {}, {}};
    settle();
    checker.run();
    // The pages of each tab control are checked as each is shown; the form's own handlers of
    // a tab change are not run, and the tab shown at first is shown again.
    for (QTabWidget* t : form->findChildren<QTabWidget*>()) {
        if (!t->isVisibleTo(form)) continue;
        const int was = t->currentIndex();
        QSignalBlocker quiet(t);
        for (int i = 0; i < t->count(); ++i) {
            if (i == was || !t->isTabVisible(i)) continue;
            t->setCurrentIndex(i);
            settle();
            checker.run();
        }
        t->setCurrentIndex(was);
        settle();
    }
    return checker.faults;
}

QStringList shownTextFitFaults(QWidget* form) {
    form->show();
    QApplication::processEvents();
    return textFitFaults(form);
}

std::string languageTag(int language) { return language == 1041 ? "ja" : "en"; }

}  // namespace qel::test
