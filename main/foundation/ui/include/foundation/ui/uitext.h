#pragma once
// Small helpers of the windows: UTF-8 texts to and from Qt, and a control placed in twips
// within its parent.
#include "foundation/ui/qtlayout.h"

#include "platform/textutil.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <string>

namespace qel::foundation::ui {

// A file name need not be UTF-8: qs keeps each byte that is not as a lone surrogate and str
// gives it back, so a name read from the file system reaches the commands byte for byte.
// Qt's own conversions (toUtf8, toStdString, QUrl, QFile) would lose those bytes.
inline std::string str(const QString& s) {
    return text::utf16ToBytes(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()),
                                                  static_cast<std::size_t>(s.size())));
}
inline QString qs(const std::string& s) {
    if (text::isUtf8(s)) return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    QString out(static_cast<qsizetype>(s.size()), Qt::Uninitialized);
    out.resize(static_cast<qsizetype>(text::bytesToUtf16(s, reinterpret_cast<char16_t*>(out.data()))));
    return out;
}
// The text an item keeps in a data role; a QByteArray there holds a name's bytes as they are.
inline std::string bytesOf(const QVariant& v) {
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray().toStdString() : str(v.toString());
}
// The path of a file URL of this computer as bytes: percent-encoded bytes that are no UTF-8
// stay as they are (QUrl::toLocalFile would lose them). Empty for any other URL: a file of
// another host is not the local file of that path; only no host and "localhost" are this one.
inline std::string localPath(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    const QString host = url.host(QUrl::FullyEncoded);
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return {};
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}
// A text as the screen shows it: the bytes qs kept become U+FFFD.
inline QString shown(const QString& s) {
    QString out = s;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

inline void place(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(pixelsX(w, left), pixelsY(w, top), pixelsX(w, width), pixelsY(w, height));
}

}  // namespace qel::foundation::ui
