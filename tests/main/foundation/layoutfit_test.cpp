// The layout adapter's pixels and the growing of controls placed at fixed sizes to their texts,
// under the offscreen platform. Every control here is far too small for its text in any font.
#include "foundation/ui/dialogparts.h"
#include "foundation/ui/fittedtext.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/textfit.h"

#include "qttestsupport/uiapp.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qel::foundation {
namespace {

using ui::QtLayoutItem;

// The lines of a tool tip's text.
QStringList tipLines(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText().split(QRegularExpression(QStringLiteral("[\\n\\x{2028}]")));
}

class LayoutFitTest : public ::testing::Test, private qel::test::WithApp {
protected:
    template <typename W>
    W* make(QWidget* parent, QRect r, const char* text = "") {
        auto* w = new W(parent);
        if constexpr (std::is_base_of_v<QLabel, W> || std::is_base_of_v<QAbstractButton, W>)
            w->setText(text);
        w->setGeometry(r);
        return w;
    }
    QWidget form;
};

// Controls stacked in twips that are no whole pixels meet without a pixel's overlap, and their
// twips read back as set; a window is as large as its pixels.
TEST_F(LayoutFitTest, ControlsThatMeetInTwipsMeetInPixels) {
    double top = 250;
    QLabel* above = nullptr;
    for (int i = 0; i < 4; ++i) {
        auto* l = make<QLabel>(&form, {0, 0, 10, 10});
        QtLayoutItem item(l);
        item.setHeight(250);
        item.setTop(top);
        EXPECT_DOUBLE_EQ(item.top(), top);
        EXPECT_DOUBLE_EQ(item.height(), 250);
        if (above) EXPECT_EQ(l->y(), above->y() + above->height()) << i;
        top += item.height();
        above = l;
    }
    QWidget window;
    QtLayoutItem w(&window);
    w.setWidth(410.6 * ui::twipsPerPixelX(&window));
    EXPECT_EQ(window.width(), 411);
    EXPECT_DOUBLE_EQ(w.width(), 411 * ui::twipsPerPixelX(&window));
}

// A control grows to its text; what stands right of it on its row moves, keeping a narrow gap
// as it was and letting a wider one give way down to 6 pixels first, a label's text keeping 6
// pixels to its box, whose column moves along; a single line grows in height about its middle. A control whose text fits, one the row's moves do not reach and a
// hidden one stay as they were.
TEST_F(LayoutFitTest, AControlGrowsToItsTextAndWhatFollowsOnItsRowMoves) {
    form.resize(400, 200);
    auto* label = make<QLabel>(&form, {10, 40, 10, 5}, "A label that needs room:");
    auto* box = make<QLineEdit>(&form, {22, 38, 60, 21});
    auto* button = make<QPushButton>(&form, {90, 38, 20, 21}, "...");
    auto* far = make<QLineEdit>(&form, {370, 38, 20, 21});
    auto* fits = make<QLabel>(&form, {10, 80, 300, 30}, "ok");
    auto* below = make<QLineEdit>(&form, {22, 80, 60, 21});
    auto* hidden = make<QLabel>(&form, {10, 120, 5, 5}, "hidden");
    hidden->hide();

    const QSize grown = ui::fitTexts(&form);

    EXPECT_EQ(label->size(), label->sizeHint());
    const int dw = label->width() - 10;
    const int dh = label->height() - 5;
    ASSERT_GT(dw, 8);
    EXPECT_EQ(label->y(), 40 - dh / 2);
    EXPECT_EQ(box->geometry(), QRect(10 + label->width() + 6, 38, 60, 21));
    EXPECT_EQ(button->geometry(), QRect(box->geometry().right() + 1 + 6, 38, 20, 21));
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance("..."));
    EXPECT_EQ(far->geometry(), QRect(370, 38, 20, 21));
    EXPECT_EQ(fits->geometry(), QRect(10, 80, 300, 30));
    EXPECT_EQ(below->geometry(), QRect(box->x(), 80, 60, 21));
    EXPECT_EQ(hidden->geometry(), QRect(10, 120, 5, 5));
    EXPECT_EQ(grown, QSize(0, 0));
    EXPECT_EQ(ui::fitTexts(&form), QSize(0, 0));
}

// A frame grows as far as its contents did: the frame sharing its edges grows with it, a
// button ending where it ended moves along, and so does the button stacked under a grown one.
TEST_F(LayoutFitTest, FramesAndButtonColumnsGrowTogether) {
    form.resize(400, 300);
    auto* group = make<QGroupBox>(&form, {10, 10, 380, 60});
    auto* inner = make<QLabel>(group, {10, 20, 10, 20}, "Another label that needs room:");
    auto* field = make<QLineEdit>(group, {22, 20, 330, 21});
    auto* peer = make<QFrame>(&form, {10, 80, 380, 40});
    auto* aligned = make<QPushButton>(&form, {290, 130, 100, 25}, "OK");
    auto* first = make<QPushButton>(&form, {10, 170, 20, 25}, "A button with a long caption");
    auto* second = make<QPushButton>(&form, {10, 200, 20, 25}, "B");

    const QSize grown = ui::fitTexts(&form);

    // The field keeps 6 pixels from the label's text where the design had 2.
    const int dw = inner->width() - 10 + 4;
    ASSERT_GT(dw, 4);
    EXPECT_EQ(field->x(), 22 + dw);
    EXPECT_EQ(group->geometry(), QRect(10, 10, 380 + dw, 60));
    EXPECT_EQ(peer->geometry(), QRect(10, 80, 380 + dw, 40));
    EXPECT_EQ(aligned->geometry(), QRect(290 + dw, 130, 100, 25));
    EXPECT_GT(first->width(), 20);
    EXPECT_EQ(second->geometry(), QRect(10, 200, first->width(), 25));
    EXPECT_EQ(grown, QSize(dw, 0));
}

// Labels whose texts touch their boxes (the text reaches the label's end, the box starts right
// after) get 6 pixels between: the box moves, the boxes of its column with it, and what follows
// each on its row; a label with room to spare and a box beside nothing stay.
TEST_F(LayoutFitTest, ALabelKeepsAGapToItsBoxAndTheColumnStaysInLine) {
    form.resize(400, 200);
    auto* host = make<QLabel>(&form, {10, 10, 10, 21}, "Host name:");
    host->resize(host->sizeHint().width(), 21);
    const int end = 10 + host->width();
    auto* hostBox = make<QLineEdit>(&form, {end + 1, 10, 100, 21});
    auto* browse = make<QPushButton>(&form, {end + 101, 10, 30, 21}, "...");
    browse->resize(browse->sizeHint());
    auto* port = make<QLabel>(&form, {10, 40, end - 10, 21}, "Port:");
    auto* portBox = make<QLineEdit>(&form, {end + 1, 40, 50, 21});
    auto* roomy = make<QLabel>(&form, {10, 70, 40, 21}, "Id:");
    auto* roomyBox = make<QLineEdit>(&form, {200, 70, 50, 21});

    ui::fitTexts(&form);

    EXPECT_EQ(host->geometry().right() + 1, end);
    EXPECT_EQ(hostBox->x(), end + 6);
    EXPECT_EQ(browse->x(), end + 106);
    EXPECT_EQ(portBox->x(), end + 6);
    EXPECT_EQ(port->width(), end - 10);
    EXPECT_EQ(roomy->geometry(), QRect(10, 70, 40, 21));
    EXPECT_EQ(roomyBox->geometry(), QRect(200, 70, 50, 21));
}

// A path after a caption that the label's width cannot hold loses its start behind an ellipsis
// and keeps its end; a wider label shows it whole again; a text set later is shown as it is.
TEST_F(LayoutFitTest, APathLabelKeepsTheEndOfItsPath) {
    form.show();
    auto* label = new ui::PathLabel(&form, "lblPath");
    label->show();
    const QString caption = QStringLiteral("Download File:");
    const QString path = QStringLiteral("/home/operator/programs/second shift/left spindle/");
    label->setGeometry(0, 0, 1000, 20);
    label->setCaptionAndPath(caption, path, path + QStringLiteral("whole/"));
    EXPECT_EQ(label->text(), caption + path);
    EXPECT_EQ(tipLines(label->toolTip()).join("").toStdString(),
              (path + QStringLiteral("whole/")).toStdString());

    const int narrow =
        label->fontMetrics().horizontalAdvance(caption + QStringLiteral("…left spindle/")) + 2;
    label->resize(narrow, 20);
    EXPECT_TRUE(label->text().startsWith(caption + QChar(0x2026))) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("left spindle/"))) << label->text().toStdString();
    EXPECT_LE(label->sizeHint().width(), narrow);
    EXPECT_EQ(label->wholeText(), caption + path);
    EXPECT_EQ(QtLayoutItem(label).caption(), (caption + path).toStdString());

    label->resize(1000, 20);
    EXPECT_EQ(label->text(), caption + path);

    // A caption wider than the label gives way to the path's end.
    const int tight = label->fontMetrics().horizontalAdvance(QStringLiteral("…spindle/")) + 2;
    label->resize(tight, 20);
    EXPECT_TRUE(label->text().startsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("spindle/"))) << label->text().toStdString();
    EXPECT_LE(label->sizeHint().width(), tight);
    // Too narrow for even an ellipsis: nothing rather than a cut text.
    label->resize(2, 20);
    EXPECT_EQ(label->text(), QString());

    label->setText(QStringLiteral("Other"));
    label->resize(10, 20);
    EXPECT_EQ(label->text(), QStringLiteral("Other"));
    EXPECT_EQ(label->wholeText(), QStringLiteral("Other"));
}

// The tool tip of a path shows it whole in lines no wider than the screen, broken after its
// folder separators, and inside a name (between its characters) only where the name alone is too
// wide: shown, the tip lies on the screen.
TEST_F(LayoutFitTest, APathsToolTipFitsTheScreenInLinesBrokenAtFolders) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QString folders = QStringLiteral("/home/operator");
    while (folders.size() < 209) folders += QStringLiteral("/programs of the second shift");
    folders = folders.left(208) + QStringLiteral("/");
    QString longName = QStringLiteral("/data/");
    const QString character = QString::fromUtf8("\U00020BB7");
    while (QFontMetrics(QToolTip::font()).horizontalAdvance(longName) < 2 * screen.width())
        longName += character;
    struct Case {
        QString path;
        bool brokenInName;
    } cases[] = {{folders, false},
                 {longName + QStringLiteral("/O0001.NC"), true},
                 {"//CNC_MEM/USER/PATH1/", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString tip = ui::pathToolTip(c.path, &form);
        const QStringList lines = tipLines(tip);
        EXPECT_EQ(lines.join("").toStdString(), c.path.toStdString());
        EXPECT_EQ(lines.size() > 1, c.path.size() > 100);
        for (const QString& line : lines) {
            if (!c.brokenInName && line != lines.back())
                EXPECT_TRUE(line.endsWith('/')) << line.toStdString();
            EXPECT_FALSE(line.front().isLowSurrogate()) << "a character broken";
        }
        QToolTip::showText(screen.topLeft() + QPoint(screen.width() / 2, 20), tip);
        QWidget* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) shown = w;
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(screen.contains(shown->frameGeometry()))
            << shown->frameGeometry().width() << " px wide on a screen of " << screen.width();
        QToolTip::hideText();
    }
    EXPECT_EQ(ui::pathToolTip(QString(), &form), QString());
}

}  // namespace
}  // namespace qel::foundation
