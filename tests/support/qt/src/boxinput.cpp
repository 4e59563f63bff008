/*
 * Reads whether a message box takes input from dynamic properties set on it, at once or by a
 * bounded wait.
 */
#include "qttestsupport/boxinput.h"

#include "foundation/ui/qtprompt.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

namespace qel::test {

bool boxTakesInput(const QWidget* box) {
    return box && box->property(foundation::ui::kBoxTakesInput).toBool();
}

bool boxTakesInputSince(const QWidget* box, long long after) {
    return boxTakesInput(box) && box->property(foundation::ui::kBoxTakesInputSince).toLongLong() > after;
}

bool awaitBoxTakesInput(const QWidget* box, int boundMs) {
    const QPointer<const QWidget> watched(box);
    // A box destroyed meanwhile ends the wait early, and the last test makes that false.
    return QTest::qWaitFor([&] { return !watched || boxTakesInput(watched); }, boundMs) && watched;
}

}  // namespace qel::test
