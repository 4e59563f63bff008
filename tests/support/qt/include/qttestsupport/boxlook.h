#pragma once
// What a user sees of a message box: its icon, where its text starts, whether a window
// manager's title bar shows its title whole, and its buttons' words.
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <string>

namespace qel::test {

struct BoxLook {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool iconShown = false;  // a picture is there to see
    int textIndent = 0;      // pixels from the box's left margin to its text
    int titleRoom = 0;       // pixels the box is wider than its title needs; below 0 the title is cut
    QStringList buttons;     // the buttons' texts as shown (the mnemonic's "&" taken out)
};

// The look of a box that is shown. The title needs its width in the box's font made bold, as
// title bars have it, and the room a window manager's frame keeps round a title centred in it
// (openbox's, with the window's icon and three buttons: 104 pixels at 9 points).
BoxLook lookOf(const QMessageBox& box);

// The English words of a text: runs of two Latin letters or more, but "OK", which the Japanese
// texts use as they are; a mnemonic in brackets ("(&Y)") is no word.
QStringList englishWords(const QString& text);

// Whether Qt's own texts are now those of the language a program runs in (1041 Japanese, else
// English): a box's standard buttons (OK, Cancel, Yes, No, Abort, Retry, Ignore) show no
// English word under Japanese, and Qt's English ones otherwise. Empty when they are, else what
// they show. Under Japanese where Qt's translations are not installed there is nothing to tell:
// empty too (the foundation's test of them is skipped there, with the reason).
std::string qtTextsFault(int language);

}  // namespace qel::test
