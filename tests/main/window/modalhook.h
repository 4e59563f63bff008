#pragma once
// Acts on a modal dialog the command under test opens, from the event loop the dialog runs.
#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qel::window::ui {

// Runs fn on the next modal dialog of the given object name, from the event loop the dialog
// runs (waits at most 10 s).
inline void onModal(const QString& name, std::function<void(QWidget*)> fn) {
    auto* timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, name, fn] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == name) {
            timer->stop();
            timer->deleteLater();
            fn(modal);
        } else if (++*ticks > 1000) {
            // Never there: whatever dialog stands instead is closed, so the test fails.
            timer->stop();
            timer->deleteLater();
            if (modal) modal->close();
        }
    });
    timer->start(10);
}

}  // namespace qel::window::ui
