#pragma once

#include "Ulmar_Kovel/Shell/FloatingPanel.h"

namespace ulmar {

/// The panel's one window: floating, on every desktop, out of the task bar, and taking the
/// keyboard only while `takesKey` is set.
class RevurWindow final : public FloatingPanel {
    Q_OBJECT
public:
    explicit RevurWindow(QWidget* parent = nullptr);

    bool takesKey() const { return takesKey_; }
    /// Tells the window manager whether the window may have the keyboard.
    void setTakesKey(bool takes);
    bool canBecomeKeyWindow() const { return takesKey_; }
    bool canBecomeMainWindow() const { return false; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyInputHint();
    bool takesKey_ = false;
};

} // namespace ulmar
