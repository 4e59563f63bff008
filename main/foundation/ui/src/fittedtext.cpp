#include "foundation/ui/fittedtext.h"

#include "foundation/ui/uitext.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace qel::foundation::ui {

namespace {

// What a tool tip takes round its text on the screen: its frame, its margins and those of the
// text it lays out, with room to spare.
constexpr int kToolTipChrome = 40;

}  // namespace

QString fittedText(const QString& text, Qt::TextElideMode mode, int room, const QFontMetrics& fm,
                   const std::function<int(const QString&)>& needs) {
    if (needs(text) <= room) return text;
    // The ellipsis and the text round it may take a pixel or two more than the room asked for:
    // the room asked shrinks by as much until the whole fits.
    for (int ask = std::min(room, fm.horizontalAdvance(text)); ask >= 0;) {
        const QString shown = fm.elidedText(text, mode, ask);
        const int over = needs(shown) - room;
        if (over <= 0) return shown;
        if (shown.isEmpty()) break;
        ask -= std::max(1, over);
    }
    return {};
}

QString pathToolTip(const QString& path, const QWidget* on) {
    if (path.isEmpty()) return {};
    const QScreen* screen = on ? on->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const int room = std::max(1, (screen ? screen->availableGeometry().width() : 640) - kToolTipChrome);
    const QFontMetrics fm(QToolTip::font());
    const QString whole = shown(path);

    QStringList lines;
    QString line;
    // A piece that does not fit after the line goes on a line of its own, and one that is too
    // wide for a line alone breaks between characters.
    auto add = [&](const QString& piece) {
        if (fm.horizontalAdvance(line + piece) <= room) {
            line += piece;
            return;
        }
        if (!line.isEmpty()) lines << std::exchange(line, QString());
        if (fm.horizontalAdvance(piece) <= room) {
            line = piece;
            return;
        }
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece);
        qsizetype from = 0;
        for (qsizetype at = characters.toNextBoundary(); at > 0; at = characters.toNextBoundary()) {
            const QString character = piece.mid(from, at - from);
            if (!line.isEmpty() && fm.horizontalAdvance(line + character) > room)
                lines << std::exchange(line, QString());
            line += character;
            from = at;
        }
    };
    qsizetype from = 0;
    for (qsizetype i = 0; i < whole.size(); ++i)
        if (whole.at(i) == QLatin1Char('/') || whole.at(i) == QLatin1Char('\\')) {
            add(whole.mid(from, i + 1 - from));
            from = i + 1;
        }
    if (from < whole.size()) add(whole.mid(from));
    if (!line.isEmpty()) lines << line;
    for (QString& l : lines) l = l.toHtmlEscaped();
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

}  // namespace qel::foundation::ui
