#include "comm/ui/qteventpump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace qel::comm::ui {

void QtEventPump::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtEventPump::wait(int32_t ms) {
    QEventLoop loop;
    QTimer::singleShot(ms < 0 ? 0 : ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace qel::comm::ui
