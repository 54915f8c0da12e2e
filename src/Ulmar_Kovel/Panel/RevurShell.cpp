/*
 * Runs the panel window. It listens to model and settings changes, screen changes, global pointer
 * events, the hot key and wheel events over its window, and turns them into `expand`, `collapse`
 * and `layoutWindow`. `layoutWindow` picks a screen and a `PanelKind` and rebuilds or refreshes
 * the hosted view inside a `PanelHost`. It then sizes and masks the window, shows or fades it, and
 * publishes the strip the closed panel takes. Deferred work checks the shared `alive_` flag and a
 * generation counter, so a stale or post-destruction callback does nothing. Nothing reacts until
 * `start` has been called.
 */
#include "Ulmar_Kovel/Panel/RevurShell.h"

#include "Ulmar_Kovel/Panel/RevurCollapsedView.h"
#include "Ulmar_Kovel/Panel/RevurExpandedView.h"
#include "Ulmar_Kovel/Panel/RevurWindow.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSocketNotifier>
#include <QWheelEvent>
#include <cmath>

namespace ulmar {

namespace {

/// The hosted content: reports its size, the pointer's entry and exit, and a click.
class PanelHost final : public QWidget {
public:
    PanelHost(QWidget* content, RevurShell& shell, QWidget* parent)
        : QWidget(parent), content_(content), shell_(shell) {
        // Reparenting hands the content's lifetime to the host, so dropping the host deletes the
        // view too.
        content_->setParent(this);
        setAttribute(Qt::WA_TranslucentBackground);
    }

    QWidget* content() const { return content_; }
    QSize sizeHint() const override { return content_->sizeHint(); }

protected:
    bool event(QEvent* event) override {
        // The content's new size hint: the window follows it.
        if (event->type() == QEvent::LayoutRequest) {
            QSize size = content_->sizeHint();
            // A view's `updateGeometry` posts a `LayoutRequest` to this parent. That is how a
            // grown or shrunk view resizes the window through the shell.
            shell_.applyContentSize(size.width(), size.height());
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override { content_->setGeometry(rect()); }
    void enterEvent(QEnterEvent*) override { shell_.hoverChanged(true); }
    void leaveEvent(QEvent*) override { shell_.hoverChanged(false); }
    void mousePressEvent(QMouseEvent* event) override {
        // A left press opens the closed panel, counting as neither hover nor hot key. The press is
        // still passed on to the base class.
        if (event->button() == Qt::LeftButton && !shell_.expanded()) shell_.expand(false, false);
        QWidget::mousePressEvent(event);
    }

private:
    QWidget* content_;
    RevurShell& shell_;
};

/// Exactly over the revur: invisible against the housing, yet hover, click and swipe reach it.
class RevurShape final : public QWidget {
public:
    RevurShape(double width, double height) {
        // The size is rounded to whole pixels from the revur's measured width and height.
        size_ = QSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    }
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }

private:
    QSize size_;
};

PanelScreen fromQScreen(const QScreen& screen, double firstHeight) {
    auto rect = [&](const QRect& r) {
        // Qt's top-down geometries are converted with the same `flipped` helper and first-screen
        // height that `setFrame` and `windowFrame` use.
        return flipped(
            ScreenRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())},
            firstHeight);
    };
    PanelScreen panel;
    panel.number = displayNumber(screen.name().toStdString());
    panel.frame = rect(screen.geometry());
    panel.visibleFrame = rect(screen.availableGeometry());
    // Linux screens report no camera housing: the panel takes the strip form.
    return panel;
}

PanelGestures::Scroll scrollOf(const QWheelEvent& event) {
    using Phase = PanelGestures::Scroll::Phase;
    PanelGestures::Scroll scroll;
    switch (event.phase()) {
    case Qt::ScrollBegin:
        scroll.phase = Phase::began;
        break;
    case Qt::ScrollUpdate:
        scroll.phase = Phase::changed;
        break;
    case Qt::ScrollEnd:
        scroll.phase = Phase::ended;
        break;
    case Qt::ScrollMomentum:
        // A momentum event keeps the default phase and only sets the flag.
        scroll.momentum = true;
        break;
    case Qt::NoScrollPhase:
        break;
    }
    scroll.precise = !event.pixelDelta().isNull();
    // A wheel's notch is 120 eighths of a degree: one line.
    scroll.deltaY = scroll.precise ? event.pixelDelta().y() : event.angleDelta().y() / 120.0;
    scroll.inverted = event.inverted();
    return scroll;
}

} // namespace

RevurShell::RevurShell(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)) {}

RevurShell::~RevurShell() {
    *alive_ = false;
    if (settingsToken_) s_.settings.unobserve(settingsToken_);
    if (started_) {
        qApp->removeEventFilter(this);
        s_.pointer.setHandler(nullptr);
    }
    if (hotkeyRef_) s_.keys.unregisterHotKey(*hotkeyRef_);
    // Deleting through the guarded pointer is harmless when the window was never made.
    delete window_.data();
}

void RevurShell::schedule(Timer& timer, double seconds, std::function<void()> work) {
    // Each schedule bumps the generation. A closure from gen 4 that runs after a reschedule to gen
    // 5 sees the mismatch and does nothing, so only the latest scheduled work runs.
    std::uint64_t generation = ++timer.generation;
    timer.pending = true;
    s_.main.postAfter(
        seconds, [alive = std::weak_ptr<bool>(alive_), &timer, generation, work = std::move(work)] {
            auto live = alive.lock();
            if (!live || !*live || timer.generation != generation || !timer.pending) return;
            timer.pending = false;
            work();
        });
}

void RevurShell::invalidate(Timer& timer) {
    // Bumping the generation and clearing `pending` cancels whatever is posted without reaching
    // the main queue.
    ++timer.generation;
    timer.pending = false;
}

void RevurShell::start() {
    // This makes `start` idempotent, so a second call would not double the observers or the event
    // filter.
    if (started_) return;
    started_ = true;
    // 1. Model and settings changes, debounced into one layout.
    s_.model.observe(this, [this] { changed(); });
    // The hot key and accent are captured before observing, so the first `settingsChanged` has
    // something to compare against.
    hotkeySeen_ = s_.settings.hotkey();
    accentSeen_ = s_.settings.accent();
    settingsToken_ = s_.settings.observe([this] { settingsChanged(); });
    // 2. Screens coming, going and changing.
    if (!s_.screens) {
        auto watch = [this](QScreen* screen) {
            connect(screen, &QScreen::geometryChanged, this, [this] { layoutWindow(); });
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { layoutWindow(); });
        };
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
            watch(screen);
            layoutWindow();
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { layoutWindow(); });
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { layoutWindow(); });
    }
    // 3. Presses and drags anywhere, for the drag watch and the click outside.
    s_.pointer.setHandler([this](platform::PointerWatch::Event event) { pointerEvent(event); });
    int descriptor = s_.pointer.eventDescriptor();
    if (descriptor >= 0) {
        // The notifier calls `dispatch` whenever the pointer watch's descriptor becomes readable.
        // One `dispatch` also runs right away. Without a descriptor no pointer events arrive this
        // way.
        pointerNotifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(pointerNotifier_.get(), &QSocketNotifier::activated, this,
                [this] { s_.pointer.dispatch(); });
        s_.pointer.dispatch();
    }
    // 4. The hot key of the setting now; later changes arrive through the settings.
    registerHotkey(s_.settings.hotkey());
    // 6. Scrolling over the panel.
    qApp->installEventFilter(this);
    // 7.
    layoutWindow();
}

void RevurShell::changed() {
    // A burst of changes within `debounce` results in one layout. Only the closure holding the
    // latest generation runs.
    std::uint64_t generation = ++changeGeneration_;
    s_.main.postAfter(debounce, [alive = std::weak_ptr<bool>(alive_), this, generation] {
        if (auto live = alive.lock(); live && *live && generation == changeGeneration_)
            layoutWindow();
    });
}

void RevurShell::settingsChanged() {
    changed();
    // Observers hear of a change before it is made: look once it is.
    s_.main.post([alive = std::weak_ptr<bool>(alive_), this] {
        auto live = alive.lock();
        if (!live || !*live) return;
        if (s_.settings.hotkey() != hotkeySeen_) {
            hotkeySeen_ = s_.settings.hotkey();
            registerHotkey(hotkeySeen_);
        }
        if (s_.settings.accent() != accentSeen_) {
            // The hosted view is made again with the new accent.
            accentSeen_ = s_.settings.accent();
            // Dropping the host makes the next `layoutWindow` rebuild it, since a missing host
            // forces `rebuildHost`.
            dropHost();
            layoutWindow();
        }
    });
}

std::vector<PanelScreen> RevurShell::screens() const {
    // An injected screen list replaces Qt's screens entirely.
    if (s_.screens) return s_.screens();
    std::vector<PanelScreen> list;
    double first = firstScreenHeight();
    for (QScreen* screen : QGuiApplication::screens())
        list.push_back(fromQScreen(*screen, first));
    return list;
}

double RevurShell::firstScreenHeight() const {
    if (s_.screens) {
        auto list = s_.screens();
        // With an injected list, the first screen's top edge serves as the flip height. An empty
        // list gives 0, as does a missing primary screen.
        return list.empty() ? 0 : list.front().frame.maxY();
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return 0;
    QRect geometry = primary->geometry();
    return geometry.y() + geometry.height();
}

std::optional<PanelScreen> RevurShell::chooseScreen() const {
    auto list = screens();
    // The display setting picks an index into the list. With no match the panel is hidden by
    // `layoutWindow`.
    auto index = ulmar::chooseScreen(list, s_.settings.display());
    if (!index) return std::nullopt;
    return list[*index];
}

void RevurShell::dropHost() {
    // The host may be handling the very click that replaces it: deleted once that is done.
    if (!host_) return;
    host_->hide();
    // `deleteLater` defers the deletion until control returns to the event loop, so a host
    // handling its own click is not destroyed mid-handler.
    host_->deleteLater();
    host_ = nullptr;
}

void RevurShell::hide() {
    if (window_) window_->hide();
    dropHost();
    // Clearing the key forces a rebuild the next time the panel is shown.
    shownKind_.clear();
    publishOccupiedStrip(std::nullopt);
}

void RevurShell::layoutWindow() {
    auto screen = chooseScreen();
    if (!screen) {
        hide();
        return;
    }
    RevurPlace place = screen->place();
    // Closed content counts only while the panel is closed.
    bool hasContent = !expanded_ && s_.model.closedHasContent();
    PanelKind kind = panelKind(expanded_, hasContent, screen->hasRevur());
    if (kind == PanelKind::hidden) {
        hide();
        return;
    }
    double extra = kind == PanelKind::expanded ? maxBody(screen->visibleFrame) : 0;
    // The key folds the kind, the screen placement and the body cap together. A change in any of
    // them rebuilds the host instead of refreshing it.
    std::string key = layoutKey(kind, place, extra);

    if (!window_) {
        window_ = new RevurWindow;
        window_->onEscape = [alive = std::weak_ptr<bool>(alive_), this] {
            if (auto live = alive.lock(); live && *live) collapse();
        };
    }
    // Without a key change, only a collapsed view is refreshed in place. The open view and the
    // revur shape stay as built.
    if (key != shownKind_ || !host_) {
        shownKind_ = key;
        rebuildHost(kind, *screen, place);
    } else if (auto* host = static_cast<PanelHost*>(host_.data())) {
        if (auto* view = qobject_cast<RevurCollapsedView*>(host->content())) view->refresh();
    }

    auto traits = panelTraits(kind, byHotkey_, wantsKeys_);
    window_->setTakesKey(traits.takesKey);
    setFrame(*screen);

    bool wasVisible = window_->isVisible();
    // The fade request is consumed on every pass, so it affects only the layout right after
    // `expand`.
    bool fade = std::exchange(fadeNext_, false);
    if (!wasVisible) {
        window_->show();
        window_->raise();
    } else if (fade) {
        window_->raise();
    }
    bool reduce = s_.reduceMotion && s_.reduceMotion();
    // A fade needs a newly shown or just-expanded window, animations on in settings, and reduced
    // motion off. In every other case the opacity is set straight to 1.
    if ((!wasVisible || fade) && s_.settings.animate() && !reduce)
        fadeIn();
    else if (window_->windowOpacity() != 1.0)
        window_->setWindowOpacity(1.0);
    if (traits.takesKey) window_->makeKey();

    std::optional<ScreenRect> strip;
    // Only a collapsed panel on a screen with a revur publishes its frame. Every other case
    // removes the stored strip.
    if (kind == PanelKind::collapsed && screen->hasRevur()) strip = windowFrame();
    publishOccupiedStrip(strip);
}

void RevurShell::rebuildHost(PanelKind kind, const PanelScreen& screen, const RevurPlace& place) {
    dropHost();
    QWidget* content = nullptr;
    // Without a revur both values are 0, so the collapsed view takes the capsule form and the open
    // view keeps rounded top corners.
    double gap = place.revur ? place.revur->width : 0;
    double revurHeight = place.revur ? place.revur->height : 0;
    switch (kind) {
    case PanelKind::expanded: {
        auto weak = std::weak_ptr<bool>(alive_);
        auto collapseIfAlive = [weak, this] {
            if (auto live = weak.lock(); live && *live) collapse();
        };
        // Every action collapses the panel first and then calls its injected service if one is
        // set. `onAct` only collapses.
        RevurExpandedView::Actions actions{
            .onSettings =
                [this, collapseIfAlive, show = s_.showSettings] {
                    collapseIfAlive();
                    if (show) show();
                },
            .onOpen =
                [collapseIfAlive, open = s_.openSession](const LiveProgress::Item& item) {
                    collapseIfAlive();
                    if (open) open(item);
                },
            .onOpenQueue =
                [collapseIfAlive, send = s_.sendCompanionCommand] {
                    collapseIfAlive();
                    if (send) send("queue");
                },
            .onAct = collapseIfAlive,
        };
        auto* open =
            new RevurExpandedView(revurHeight, maxBody(screen.visibleFrame), std::move(actions));
        if (s_.fillOpenPanel) s_.fillOpenPanel(*open);
        content = open;
        break;
    }
    case PanelKind::collapsed:
        content = new RevurCollapsedView(s_.model.state, s_.settings, gap, place.height);
        break;
    case PanelKind::revur:
        content = new RevurShape(gap, revurHeight);
        break;
    case PanelKind::hidden:
        // The hidden kind creates no host, and the host has already been dropped above.
        return;
    }
    auto* host = new PanelHost(content, *this, window_);
    host_ = host;
    host->show();
    QSize size = content->sizeHint();
    applyContentSize(size.width(), size.height());
    // If the content reports a size that is not positive, `contentSize_` keeps its earlier value
    // and the host takes that.
    host->setGeometry(0, 0, static_cast<int>(contentSize_.width()),
                      static_cast<int>(contentSize_.height()));
}

void RevurShell::applyContentSize(double width, double height) {
    // The negated comparisons also reject NaN, since any comparison with NaN is false.
    if (!(width > 0) || !(height > 0)) return;
    if (QSizeF(width, height) == contentSize_) return;
    contentSize_ = QSizeF(width, height);
    auto screen = chooseScreen();
    if (!screen || !window_) return;
    setFrame(*screen);
}

void RevurShell::setFrame(const PanelScreen& screen) {
    if (!window_ || contentSize_.isEmpty()) return;
    // `panelFrame` works in bottom-up coordinates. It is flipped to Qt's top-down space and
    // rounded to whole pixels.
    ScreenRect frame = panelFrame(screen.place(), contentSize_.width(), contentSize_.height());
    ScreenRect top = flipped(frame, firstScreenHeight());
    QRect geometry(static_cast<int>(std::lround(top.x)), static_cast<int>(std::lround(top.y)),
                   static_cast<int>(std::lround(top.width)),
                   static_cast<int>(std::lround(top.height)));
    if (window_->geometry() != geometry) window_->setGeometry(geometry);
    // The host follows the window's size. The mask is recomputed on each call because both shapes
    // depend on the current size.
    if (host_ && host_->size() != geometry.size()) host_->resize(geometry.size());
    applyShape();
}

void RevurShell::applyShape() {
    // Cut to the view's shape, so the corners stay clear without a compositing manager.
    auto* host = static_cast<PanelHost*>(host_.data());
    if (!window_ || !host) return;
    QPainterPath shape;
    if (auto* closed = qobject_cast<RevurCollapsedView*>(host->content()))
        shape = closed->shape();
    else if (auto* open = qobject_cast<RevurExpandedView*>(host->content()))
        shape = open->shape();
    QRegion region =
        shape.isEmpty() ? QRegion() : QRegion(shape.toFillPolygon().toPolygon(), Qt::WindingFill);
    if (window_->mask() != region) window_->setMask(region);
}

std::optional<ScreenRect> RevurShell::windowFrame() const {
    if (!window_) return std::nullopt;
    QRect g = window_->geometry();
    // This is the inverse of the conversion in `setFrame`, giving the window in bottom-up screen
    // coordinates.
    return flipped(ScreenRect{double(g.x()), double(g.y()), double(g.width()), double(g.height())},
                   firstScreenHeight());
}

void RevurShell::fadeIn() {
    window_->setWindowOpacity(0.0);
    // The window owns the animation, and `DeleteWhenStopped` frees it when the fade ends.
    auto* animation = new QPropertyAnimation(window_, "windowOpacity", window_);
    animation->setDuration(fadeMilliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RevurShell::expand(bool byHover, bool byHotkey) {
    // Both hover timers are cancelled even when the panel is already open, so a pending close
    // cannot undo this call.
    invalidate(openTimer_);
    invalidate(closeTimer_);
    if (expanded_) return;
    expanded_ = true;
    byHover_ = byHover;
    byHotkey_ = byHotkey;
    bool wasOpen = s_.model.expanded();
    s_.model.setExpanded(true);
    // The model is asked to refresh only when it was not already expanded.
    if (!wasOpen) s_.model.refresh(false);
    fadeNext_ = true;
    // A press that goes to another program now closes the panel.
    clickMonitor_ = true;
    layoutWindow();
}

void RevurShell::collapse() {
    invalidate(openTimer_);
    invalidate(closeTimer_);
    // The timers are cancelled even when the panel is already closed. The flags are reset only on
    // a real collapse.
    if (!expanded_) return;
    expanded_ = false;
    byHover_ = false;
    byHotkey_ = false;
    wantsKeys_ = false;
    s_.model.setExpanded(false);
    clickMonitor_ = false;
    layoutWindow();
}

void RevurShell::takeKeyFocus() {
    if (!expanded_) return;
    wantsKeys_ = true;
    invalidate(closeTimer_);
    // Clearing `byHover_` changes what `PanelGestures::hoverChanged` decides on the next pointer
    // leave.
    byHover_ = false;
    if (!window_) return;
    window_->setTakesKey(true);
    window_->makeKey();
}

void RevurShell::keepOpenForDrop() {
    invalidate(closeTimer_);
    byHover_ = false;
}

void RevurShell::publishOccupiedStrip(const std::optional<ScreenRect>& rect) {
    std::optional<platform::PlistArray> wanted;
    // The strip is stored as its left and right x edges.
    if (rect) wanted = platform::PlistArray{rect->minX(), rect->maxX()};
    std::optional<platform::PlistArray> stored;
    if (auto value = s_.standard.object(occupiedStripKey))
        if (const auto* array = value->as<platform::PlistArray>()) {
            bool doubles = true;
            for (const auto& element : *array)
                doubles = doubles && element.as<double>();
            // A stored array counts only if every element is a double. Anything else is treated as
            // absent, so it is overwritten or removed.
            if (doubles) stored = *array;
        }
    // Writes happen only on a real change. A `nullopt` removes the key.
    if (wanted == stored) return;
    if (wanted)
        s_.standard.set(occupiedStripKey, *wanted);
    else
        s_.standard.remove(occupiedStripKey);
}

void RevurShell::hoverChanged(bool inside) {
    invalidate(openTimer_);
    invalidate(closeTimer_);
    using PanelGestures::Hover;
    // Both timers were cancelled above, so only the latest enter or leave can schedule an open or
    // close.
    switch (PanelGestures::hoverChanged(inside, expanded_, byHover_, s_.settings.openOnHover())) {
    case Hover::openLater:
        schedule(openTimer_, PanelGestures::hoverOpenDelay, [this] { expand(true, false); });
        break;
    case Hover::closeLater:
        schedule(closeTimer_, PanelGestures::hoverCloseDelay, [this] { collapse(); });
        break;
    case Hover::nothing:
        break;
    }
}

void RevurShell::handleScroll(const PanelGestures::Scroll& scroll,
                              const std::function<bool()>& overList) {
    if (!s_.settings.swipe() || !window_) return;
    // The swipe tracker decides from the scroll, whether the panel is open, and a lazily called
    // test of whether the pointer is over a scrolling list.
    switch (swipe_.feed(scroll, expanded_, overList)) {
    case PanelGestures::SwipeTracker::Action::open:
        expand(false, false);
        break;
    case PanelGestures::SwipeTracker::Action::close:
        collapse();
        break;
    case PanelGestures::SwipeTracker::Action::none:
        break;
    }
}

bool RevurShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !window_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The app-wide filter counts only wheel events aimed at widgets inside the panel window.
    if (!widget || widget->window() != window_.data()) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // An event a child ignores reaches its parents too: count it at the view it hit.
    if (widget->childAt(wheel->position().toPoint())) return false;
    QPointer<QWidget> hit = widget;
    handleScroll(scrollOf(*wheel), [hit] {
        // The `QPointer` becomes null if the widget is deleted before the tracker asks, which ends
        // the walk.
        for (QWidget* view = hit; view; view = view->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(view)) return true;
        return false;
    });
    // The event is never consumed, so scroll areas still scroll.
    return false; // passed on unchanged
}

bool RevurShell::overOwnWindow() const {
    QPoint point = (s_.cursor ? s_.cursor() : QPointF(QCursor::pos())).toPoint();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->frameGeometry().contains(point)) return true;
    return false;
}

void RevurShell::pointerEvent(platform::PointerWatch::Event event) {
    using Event = platform::PointerWatch::Event;
    if ((event == Event::leftDown || event == Event::rightDown) && clickMonitor_ &&
        !overOwnWindow())
        s_.main.post([alive = std::weak_ptr<bool>(alive_), this] {
            if (auto live = alive.lock(); live && *live) collapse();
        });
    if (event == Event::leftDown) watchDrag(true);
    if (event == Event::leftDragged) watchDrag(false);
}

void RevurShell::watchDrag(bool isMouseDown) {
    if (isMouseDown) {
        // A press records the drag counter. The drags that follow compare against it.
        dragCount_ = s_.pointer.dragChangeCount();
        return;
    }
    // A drag opens the panel only while it is closed and the shelf block is on.
    if (expanded_ || !s_.settings.blocks().contains(RevurBlock::shelf)) return;
    auto screen = chooseScreen();
    if (!screen) return;
    QPointF cursor = s_.cursor ? s_.cursor() : QPointF(QCursor::pos());
    // The cursor is flipped into bottom-up coordinates against the first screen's height before
    // the drag test.
    RevurPlace::Point point{cursor.x(), firstScreenHeight() - cursor.y()};
    // The drag source is asked for its types only once the rest holds.
    if (PanelGestures::dragOpens(point, screen->frame, s_.pointer.dragChangeCount(), dragCount_,
                                 true) &&
        s_.pointer.dragOffersFiles())
        expand(false, false);
}

void RevurShell::registerHotkey(const std::string& id) {
    if (hotkeyRef_) s_.keys.unregisterHotKey(*hotkeyRef_);
    hotkeyRef_.reset();
    // The taken flag is reset before each attempt. An id with no key to register leaves it false.
    s_.settings.setHotkeyTaken(false);
    auto row = PanelGestures::hotkeyToRegister(id);
    if (!row) return;
    if (s_.installHotKeyHandler)
        s_.installHotKeyHandler([alive = std::weak_ptr<bool>(alive_), this](std::uint32_t) {
            if (auto live = alive.lock(); live && *live) toggleFromHotkey();
        });
    auto combo = platform::HotKeys::fromVirtualKey(row->keyCode, row->modifierMask);
    if (combo)
        hotkeyRef_ = s_.keys.registerHotKey(
            *combo, {PanelGestures::hotkeySignature, PanelGestures::hotkeyID});
    // The key is marked taken when the combination could not be built or registration returned
    // nothing.
    s_.settings.setHotkeyTaken(!hotkeyRef_);
}

void RevurShell::toggleFromHotkey() {
    // The hot key opens a closed panel as hot key-opened and closes an open one, however it was
    // opened.
    if (expanded_)
        collapse();
    else
        expand(false, true);
}

} // namespace ulmar
