#include "qttestsupport/textfit.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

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

struct Checker {
    QWidget* form;
    std::set<QString> seen;
    QStringList faults;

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
            if (c->isVisibleTo(form) && !c->isWindow() && !drawsNothing(c)) shown << c;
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
                const bool frame =
                    qobject_cast<QGroupBox*>(o) || o->metaObject() == &QFrame::staticMetaObject;
                const bool onTopEdge = c->y() <= o->y() && c->geometry().bottom() > o->y();
                if (frame && !hasCaption(o) && onTopEdge) continue;
                fault(c, QStringLiteral("runs into %1").arg(nameOf(o, form)));
            }
        }
    }

    void run() {
        QList<QWidget*> all{form};
        all += form->findChildren<QWidget*>();
        for (QWidget* w : all) {
            if (w != form && !w->isVisibleTo(form)) continue;
            if (auto* l = qobject_cast<QLabel*>(w)) label(l);
            if (auto* b = qobject_cast<QAbstractButton*>(w)) button(b);
            if (auto* g = qobject_cast<QGroupBox*>(w)) groupBox(g);
            if (auto* t = qobject_cast<QTabWidget*>(w)) tabs(t);
            neighbours(w);
        }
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
