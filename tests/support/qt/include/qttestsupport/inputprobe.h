#pragma once
// Whether the user's input reaches a widget now: the widget is enabled and harmless input (a
// turn of the wheel by nothing over it and the release of Shift) arrives at the widget itself,
// past every filter of the application.
class QWidget;

namespace qel::test {

bool takesInput(QWidget* widget);

}  // namespace qel::test
