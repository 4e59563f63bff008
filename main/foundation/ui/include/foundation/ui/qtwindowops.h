#pragma once
// The window helpers of the process routines on a Qt window.
#include "foundation/process.h"

class QWidget;

namespace qel::foundation::ui {

class QtWindowOps : public WindowOps {
public:
    explicit QtWindowOps(QWidget* window) : window_(window) {}
    void minimize() override;
    void restore() override;
    int32_t setTopMost() override;
    int32_t bringToFront() override;
    void processEvents() override;

private:
    QWidget* window_;
};

}  // namespace qel::foundation::ui
