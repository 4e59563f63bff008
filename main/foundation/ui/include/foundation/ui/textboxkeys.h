#pragma once
// Ctrl+A selects the whole text of every text box of a program.
#include <QObject>

namespace qel::foundation::ui {

// While it lives, the select-all key (Ctrl+A) given to a text box of the application (a line
// edit, a spin box, an editable drop-down, a text area) selects its whole text, before any
// filter of a form that takes typed characters. A program makes one before its first window.
class TextBoxKeys : public QObject {
public:
    TextBoxKeys();
    ~TextBoxKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qel::foundation::ui
