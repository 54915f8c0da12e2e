#pragma once

#ifndef Q_MOC_RUN
#include "BrennCore/Store/Executor.h"
#include "Platform/Defaults.h"
#include "Platform/HotKeys.h"
#include "Platform/PointerWatch.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"
#include "Ulmar_Kovel/Panel/PanelGestures.h"
#include "Ulmar_Kovel/Panel/PanelLayout.h"
#endif
#include "Ulmar_Kovel/Panel/RevurWindow.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;
class QWidget;

namespace ulmar {

class RevurExpandedView;

class RevurModel;

/// The panel controller: owns the panel's one window, decides what it hosts and where, opens
/// and closes it by click, click outside, Escape, hover, swipe, file drag and the hot key, and
/// tells the model whether the panel is open. Main thread only.
class RevurShell final : public QObject {
    Q_OBJECT
public:
    /// What the controller needs of the model.
    struct Model {
        std::function<const RevurState&()> state;
        std::function<bool()> expanded;
        std::function<void(bool)> setExpanded;
        std::function<void(bool force)> refresh;
        std::function<bool()> closedHasContent;
        /// Calls back on every published change for as long as `context` lives.
        std::function<void(QObject* context, std::function<void()>)> observe;

        static Model of(RevurModel& model);
    };

    struct Services {
        Model model;
        RevurSettings& settings;
        platform::Defaults& standard; ///< where the occupied strip is published
        Executor& main;               ///< timers and the debounce
        platform::PointerWatch& pointer;
        platform::HotKeys& keys;
        /// Keeps the callback as the process's one hot-key callback.
        std::function<void(std::function<void(std::uint32_t)>)> installHotKeyHandler;
        /// The screens in the system's order; the desktop's when empty.
        std::function<std::vector<PanelScreen>()> screens;
        /// The pointer in the toolkit's global coordinates; the cursor's when empty.
        std::function<QPointF()> cursor;
        std::function<void()> showSettings;
        std::function<void(const LiveProgress::Item&)> openSession;
        std::function<void(const std::string&)> sendCompanionCommand;
        /// The system asks for less motion.
        std::function<bool()> reduceMotion;
        /// Fills a new open panel with its blocks and control row; empty leaves it bare.
        std::function<void(RevurExpandedView&)> fillOpenPanel;
    };

    /// The choices of the setting `hotkey`, whose labels the settings window lists.
    static constexpr const auto& hotkeys = PanelGestures::hotkeys;
    static constexpr const char* occupiedStripKey = "occupiedStrip";
    static constexpr double debounce = 0.05;
    static constexpr int fadeMilliseconds = 140;

    explicit RevurShell(Services services, QObject* parent = nullptr);
    ~RevurShell() override;
    /// The process's controller, made on first use with the shared model.
    static RevurShell& shared();

    /// Subscribes to the model, the settings, the screens and the pointer, registers the hot
    /// key and lays the window out; once.
    void start();
    void layoutWindow();
    std::optional<PanelScreen> chooseScreen() const;
    void hide();
    void applyContentSize(double width, double height);
    void expand(bool byHover, bool byHotkey);
    void collapse();
    void takeKeyFocus();
    void publishOccupiedStrip(const std::optional<ScreenRect>& rect);

    // Gestures.
    void hoverChanged(bool inside);
    /// `overList`: the event's point lies in a scrolling list of the open panel.
    void handleScroll(const PanelGestures::Scroll& scroll, const std::function<bool()>& overList);
    void watchDrag(bool isMouseDown);
    void registerHotkey(const std::string& id);
    void toggleFromHotkey();
    /// Files dropped on the open panel keep it open.
    void keepOpenForDrop();

    // What the controller holds, for the views and tests.
    bool expanded() const { return expanded_; }
    bool byHover() const { return byHover_; }
    bool byHotkey() const { return byHotkey_; }
    bool wantsKeys() const { return wantsKeys_; }
    bool clickMonitor() const { return clickMonitor_; }
    bool openTimerPending() const { return openTimer_.pending; }
    bool closeTimerPending() const { return closeTimer_.pending; }
    std::optional<platform::HotKeys::Registration> hotkeyRef() const { return hotkeyRef_; }
    const std::string& shownKind() const { return shownKind_; }
    RevurWindow* window() const { return window_; }
    QWidget* host() const { return host_; }
    QSizeF contentSize() const { return contentSize_; }
    /// The window's frame in the screens' bottom-left coordinates.
    std::optional<ScreenRect> windowFrame() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Timer {
        std::uint64_t generation = 0;
        bool pending = false;
    };
    void schedule(Timer& timer, double seconds, std::function<void()> work);
    void invalidate(Timer& timer);
    void changed();
    void settingsChanged();
    void pointerEvent(platform::PointerWatch::Event event);
    bool overOwnWindow() const;
    std::vector<PanelScreen> screens() const;
    double firstScreenHeight() const;
    void setFrame(const PanelScreen& screen);
    void rebuildHost(PanelKind kind, const PanelScreen& screen, const RevurPlace& place);
    void fadeIn();
    void dropHost();
    void applyShape();

    Services s_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QPointer<RevurWindow> window_;
    QPointer<QWidget> host_;
    bool expanded_ = false;
    bool byHover_ = false;
    bool byHotkey_ = false;
    Timer openTimer_;
    Timer closeTimer_;
    bool clickMonitor_ = false;
    std::optional<platform::HotKeys::Registration> hotkeyRef_;
    QSizeF contentSize_;
    std::string shownKind_;
    bool wantsKeys_ = false;
    std::uint64_t dragCount_ = 0;
    bool fadeNext_ = false;
    PanelGestures::SwipeTracker swipe_;

    bool started_ = false;
    std::uint64_t changeGeneration_ = 0;
    int settingsToken_ = 0;
    std::string hotkeySeen_;
    std::string accentSeen_;
    std::unique_ptr<QSocketNotifier> pointerNotifier_;
};

} // namespace ulmar
