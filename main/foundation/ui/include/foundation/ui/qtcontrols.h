#pragma once
// Qt forms of the controls the language texts and the CNC type table fill.
#include "foundation/cnctypecol.h"
#include "foundation/resource.h"

class QComboBox;
class QObject;

namespace qel::foundation::ui {

// Label, CommandButton, OptionButton, CheckBox, Frame, Menu, SSTab and ComboBox as QLabel,
// QPushButton, QRadioButton, QCheckBox, QGroupBox, QAction, QTabWidget and QComboBox; any
// other object is reported under its Qt class name.
class QtResControl : public ResControl {
public:
    explicit QtResControl(QObject* control) : control_(control) {}
    ResControlType type() const override;
    std::string typeName() const override;
    void setCaption(const std::string& text) override;
    void setTabCaption(int16_t idx, const std::string& text) override;
    void addItem(const std::string& text) override;

private:
    QObject* control_;
};

// Puts text Number into a Qt control (tab idx of a QTabWidget).
void LoadRes(Resource& res, QObject* control, int32_t Number, int16_t idx = 0);

class QtComboTarget : public ComboTarget {
public:
    explicit QtComboTarget(QComboBox* combo) : combo_(combo) {}
    void addItem(const std::string& text) override;
    int count() const override;
    std::string itemText(int index) const override;
    void setCurrentIndex(int index) override;

private:
    QComboBox* combo_;
};

}  // namespace qel::foundation::ui
