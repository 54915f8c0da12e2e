#pragma once

#include <QWidget>
#include <functional>

namespace ulmar {

/// A borderless panel that floats above other windows without taking the keyboard when shown,
/// yet can take it when asked, and reports Escape to its owner.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    explicit FloatingPanel(QWidget* parent = nullptr);

    /// Called for each Escape the panel receives; without it Escape does nothing.
    std::function<void()> onEscape;

    /// Whether the panel may take the keyboard: always, although it has no title bar.
    bool canBecomeKeyWindow() const { return true; }
    /// Brings the panel forward with the keyboard.
    void makeKey();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool hinted_ = false;
};

} // namespace ulmar
