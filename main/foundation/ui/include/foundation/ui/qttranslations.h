#pragma once
// Qt's own texts (the standard buttons of the boxes, a text box's context menu) in the
// language of the program's texts, from the translations the Qt packages install.
#include <QString>

#include <cstdint>
#include <string>

namespace qel::foundation::ui {

// The file of Qt's own texts in a language (1041 Japanese) in Qt's translations folder; empty
// for a language whose texts Qt has built in (English, and any other).
QString qtTranslationsFile(int32_t language);

// Qt's own texts from now on in the language, in place of those of an earlier call. Empty when
// done; else why they stay English (the file missing or unreadable).
std::string useQtTranslations(int32_t language);

}  // namespace qel::foundation::ui
