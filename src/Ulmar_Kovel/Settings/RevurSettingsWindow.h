#pragma once

#include "Platform/Defaults.h"
#include "Ulmar_Kovel/Settings/RevurSettingsView.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

namespace ulmar {

class ModuleRuntime;

/// Owner of the settings window: one window at a time, built when shown and dropped when
/// closed; its frame is remembered between openings and launches.
class RevurSettingsWindow final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* autosaveName = "UlmarKovelWindow";
    static constexpr const char* frameKey = "WindowFrame UlmarKovelWindow";
    static constexpr int width = 520;
    static constexpr int height = 620;
    static constexpr int minimumSide = 420;

    /// What each new form is built on.
    using FormServices = std::function<RevurSettingsView::Services()>;

    RevurSettingsWindow(ModuleRuntime& runtime, platform::Defaults& standard, FormServices services,
                        QObject* parent = nullptr);
    ~RevurSettingsWindow() override;
    /// The running program's settings window owner, made by its set-up.
    static RevurSettingsWindow& shared();

    /// Builds the window when none is open, then brings it to the front with the keyboard.
    void show();
    /// The open window, or null.
    QWidget* window() const { return window_; }
    /// The open window's form, or null.
    RevurSettingsView* form() const { return form_; }
    /// The model published: the open form redraws.
    void modelChanged();

    /// "x y w h" of a window frame, and back (nothing for another text).
    static QString frameText(const QRect& frame);
    static std::optional<QRect> parseFrame(const QString& text);

private:
    class Window;
    void saveFrame();
    void restoreFrame();

    ModuleRuntime& runtime_;
    platform::Defaults& standard_;
    FormServices services_;
    QPointer<QWidget> window_;
    QPointer<RevurSettingsView> form_;
};

} // namespace ulmar
