#pragma once
// Small helpers of the windows: UTF-8 texts to and from Qt, and a control placed in twips
// within its parent.
#include "foundation/ui/qtlayout.h"

#include <QString>
#include <QWidget>

#include <string>

namespace qel::foundation::ui {

inline std::string str(const QString& s) { return s.toUtf8().toStdString(); }
inline QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline void place(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(pixelsX(w, left), pixelsY(w, top), pixelsX(w, width), pixelsY(w, height));
}

}  // namespace qel::foundation::ui
