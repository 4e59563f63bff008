/*
 * Lets Resource put texts into Qt objects through a neutral control interface. LoadRes wraps the
 * object in an adapter for one call, and the adapter finds the real class by qobject_cast whenever
 * a method runs. A request that the object cannot take, a null object included, ends in an
 * exception, while type and typeName answer for every object. QtComboTarget instead forwards
 * straight to its combo box.
 */
#include "foundation/ui/qtcontrols.h"
#include "foundation/ui/uitext.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <stdexcept>

namespace qel::foundation::ui {
namespace {

// Passes the length along, so a zero byte inside the text does not cut it short.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// The classes tested do not derive from one another, so their order does not affect the answer.
// Null fails every cast and gives Other.
ResControlType QtResControl::type() const {
    if (qobject_cast<QLabel*>(control_)) return ResControlType::Label;
    if (qobject_cast<QPushButton*>(control_)) return ResControlType::CommandButton;
    if (qobject_cast<QRadioButton*>(control_)) return ResControlType::OptionButton;
    if (qobject_cast<QCheckBox*>(control_)) return ResControlType::CheckBox;
    if (qobject_cast<QGroupBox*>(control_)) return ResControlType::Frame;
    if (qobject_cast<QAction*>(control_)) return ResControlType::Menu;
    if (qobject_cast<QTabWidget*>(control_)) return ResControlType::SSTab;
    if (qobject_cast<QComboBox*>(control_)) return ResControlType::ComboBox;
    return ResControlType::Other;
}

std::string QtResControl::typeName() const {
    return control_ ? control_->metaObject()->className() : "(none)";
}

// Takes any QAbstractButton, so a tool button gets its caption here although type() reports it as
// Other.
void QtResControl::setCaption(const std::string& text) {
    if (auto* w = qobject_cast<QLabel*>(control_)) w->setText(q(text));
    else if (auto* b = qobject_cast<QAbstractButton*>(control_)) b->setText(q(text));
    else if (auto* g = qobject_cast<QGroupBox*>(control_)) g->setTitle(q(text));
    else if (auto* a = qobject_cast<QAction*>(control_)) a->setText(q(text));
    else throw std::invalid_argument("no caption");
}

// With three tabs, 0 to 2 are accepted and 3 throws; an object that is no tab widget throws the
// same out_of_range.
void QtResControl::setTabCaption(int16_t idx, const std::string& text) {
    auto* tabs = qobject_cast<QTabWidget*>(control_);
    if (!tabs || idx < 0 || idx >= tabs->count()) throw std::out_of_range("no such tab");
    tabs->setTabText(idx, q(text));
}

void QtResControl::addItem(const std::string& text) {
    auto* combo = qobject_cast<QComboBox*>(control_);
    if (!combo) throw std::invalid_argument("no list");
    combo->addItem(q(text));
}

void LoadRes(Resource& res, QObject* control, int32_t Number, int16_t idx) {
    QtResControl adapter(control);
    res.LoadRes(adapter, Number, idx);
}

// These calls use combo_ unchecked: it must point to a living combo box.
void QtComboTarget::addItem(const std::string& text) { combo_->addItem(q(text)); }
int QtComboTarget::count() const { return combo_->count(); }
std::string QtComboTarget::itemText(int index) const { return str(combo_->itemText(index)); }
void QtComboTarget::setCurrentIndex(int index) { combo_->setCurrentIndex(index); }

}  // namespace qel::foundation::ui
