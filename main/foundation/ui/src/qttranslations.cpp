/*
 * Replaces the application's translator for Qt's own texts; the old one is removed before the new
 * file is tried.
 */
#include "foundation/ui/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace qel::foundation::ui {

QString qtTranslationsFile(int32_t language) {
    if (language != 1041) return {};
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ja.qm";
}

std::string useQtTranslations(int32_t language) {
    // The one translator of Qt's texts; it goes with the application.
    static QPointer<QTranslator> installed;
    // The QPointer turns null if the application has already deleted its child, which prevents a
    // second delete.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const QString file = qtTranslationsFile(language);
    // Any language but 1041 ends here, untranslated, with the empty string that also means
    // success.
    if (file.isEmpty()) return {};
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(file)) {
        delete translator;
        return "Qt's own texts stay English: cannot read " + file.toStdString();
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return {};
}

}  // namespace qel::foundation::ui
