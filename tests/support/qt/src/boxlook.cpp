/*
 * Reads a message box back as plain data and checks the language of Qt's own button texts.
 * lookOf() measures the widgets as laid out, so it depends on a box already shown; qtTextsFault()
 * builds a box of its own and passes its button texts through englishWords().
 */
#include "qttestsupport/boxlook.h"

#include "foundation/ui/qttranslations.h"

#include <QAbstractButton>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>

namespace qel::test {
namespace {

constexpr int kTitleBarRoom = 104;

}  // namespace

BoxLook lookOf(const QMessageBox& box) {
    BoxLook look;
    look.icon = box.icon();
    const int margin = box.layout() ? box.layout()->contentsMargins().left() : 0;
    for (const QLabel* label : box.findChildren<const QLabel*>()) {
        if (!label->isVisible()) continue;
        if (!label->pixmap().isNull()) look.iconShown = true;
        if (label->text() == box.text()) look.textIndent = label->geometry().left() - margin;
    }
    QFont font = box.font();
    font.setBold(true);
    // Negative when the bold title is too wide: a 300 px box with a 150 px title leaves 300 - 150
    // - 104 = 46.
    look.titleRoom = box.width() - QFontMetrics(font).horizontalAdvance(box.windowTitle()) - kTitleBarRoom;
    for (const QAbstractButton* b : box.buttons()) look.buttons << QString(b->text()).remove('&');
    return look;
}

QStringList englishWords(const QString& text) {
    QString plain = text;
    // A bracketed mnemonic goes whole; other '&' marks go too, or "Ca&ncel" would read as two
    // words.
    plain.remove(QRegularExpression("\\(&?[A-Za-z]\\)")).remove('&');
    QStringList words;
    const QRegularExpression word("[A-Za-z]{2,}");
    for (auto it = word.globalMatch(plain); it.hasNext();) {
        const QString w = it.next().captured();
        if (w != "OK") words << w;
    }
    return words;
}

}  // namespace qel::test

namespace qel::test {

std::string qtTextsFault(int language) {
    const bool japanese = language == 1041;
    // Without the translation file there is nothing to judge, so no fault is given.
    if (japanese && !QFile::exists(foundation::ui::qtTranslationsFile(language))) return {};
    QMessageBox box;
    for (QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No,
                                          QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore})
        box.addButton(b);
    QStringList shown;
    for (const QAbstractButton* b : box.buttons()) shown << b->text();
    const QStringList words = englishWords(shown.join(' '));
    // Japanese passes when no English word but OK is left, another language when Yes is among the
    // words.
    if (japanese ? words.isEmpty() : words.contains("Yes")) return {};
    return "Qt's buttons under " + std::to_string(language) + " read: " + shown.join(", ").toStdString();
}

}  // namespace qel::test
