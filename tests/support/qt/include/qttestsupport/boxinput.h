#pragma once
// When a box of the prompt service takes the user's input: it has shown, and had the keyboard, for a
// moment, and the typing under way has paused. A key or click a test gives it sooner does nothing.
class QWidget;

namespace qel::test {

bool boxTakesInput(const QWidget* box);
// Whether it takes input, and has since a moment after `after` (steady clock milliseconds): it came to
// take input after that.
bool boxTakesInputSince(const QWidget* box, long long after);
// Runs the events until the box takes input; false when it does not within boundMs, or goes.
bool awaitBoxTakesInput(const QWidget* box, int boundMs);

}  // namespace qel::test
