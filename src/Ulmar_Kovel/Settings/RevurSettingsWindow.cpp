/*
 * Builds the settings window only when it is asked for and remembers where it was placed. The
 * inner Window deletes itself on close, which clears the owner's QPointer `window_`, so the next
 * show() builds a fresh window and form. Moves and resizes restart a single-shot timer, so the
 * frame is saved once the user stops dragging, and a close saves it at once. The frame is stored
 * under `frameKey` as "x y w h" text. It is restored only if it still overlaps a screen; otherwise
 * the window is centred on the primary screen.
 */
#include "Ulmar_Kovel/Settings/RevurSettingsWindow.h"

#include "Ulmar_Kovel/Shell/Displays.h"
#include "Ulmar_Kovel/Shell/ModuleRuntime.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace ulmar {

/// The window itself: tells its owner when its frame changed or it closed.
class RevurSettingsWindow::Window final : public QWidget {
public:
    // The owner must outlive the window; the owner's destructor deletes any window still open.
    // Each move or resize restarts the 500 ms timer, so a long drag saves once, 500 ms after the
    // last event.
    explicit Window(RevurSettingsWindow& owner) : owner_(owner) {
        setAttribute(Qt::WA_DeleteOnClose);
        frameSaver_.setSingleShot(true);
        frameSaver_.setInterval(500);
        connect(&frameSaver_, &QTimer::timeout, this, [this] { owner_.saveFrame(); });
    }

protected:
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        // The isVisible check skips the resize and setGeometry done in show() and restoreFrame()
        // before the window appears, so building a window never overwrites the stored frame.
        if (isVisible()) frameSaver_.start();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (isVisible()) frameSaver_.start();
    }
    void closeEvent(QCloseEvent* event) override {
        // The pending save is stopped so it cannot fire after close, and the frame is saved now
        // because WA_DeleteOnClose deletes the window after this event.
        frameSaver_.stop();
        owner_.saveFrame();
        QWidget::closeEvent(event);
    }

private:
    RevurSettingsWindow& owner_;
    QTimer frameSaver_;
};

RevurSettingsWindow::RevurSettingsWindow(ModuleRuntime& runtime, platform::Defaults& standard,
                                         FormServices services, QObject* parent)
    : QObject(parent), runtime_(runtime), standard_(standard), services_(std::move(services)) {}

RevurSettingsWindow::~RevurSettingsWindow() {
    // If the window already closed, the QPointer is null and deleting null does nothing.
    delete window_.data();
}

// For example, QRect(10, 20, 520, 620) becomes "10 20 520 620".
QString RevurSettingsWindow::frameText(const QRect& frame) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

std::optional<QRect> RevurSettingsWindow::parseFrame(const QString& text) {
    // Repeated spaces are tolerated, so "10  20 520 620" still yields four parts.
    auto parts = text.split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    // Zero or negative sizes are rejected, while negative x and y pass because a screen may lie
    // left of or above the primary one.
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

void RevurSettingsWindow::saveFrame() {
    if (!window_) return;
    standard_.set(frameKey, frameText(window_->geometry()).toStdString());
}

void RevurSettingsWindow::restoreFrame() {
    auto stored = standard_.text(frameKey);
    auto frame = stored ? parseFrame(QString::fromStdString(*stored)) : std::nullopt;
    if (frame) {
        // Only onto a screen that is still there.
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->availableGeometry().intersects(*frame)) {
                // The position is kept and a side smaller than minimumSide is grown to it: a
                // stored 300×500 frame becomes 420×500.
                window_->setGeometry(frame->adjusted(0, 0,
                                                     std::max(0, minimumSide - frame->width()),
                                                     std::max(0, minimumSide - frame->height())));
                return;
            }
    }
    // With no stored frame, or one off every screen, the width×height window is centred in the
    // primary screen's available area; with no primary screen it stays where Qt placed it.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    window_->move(area.center() - QPoint(width / 2, height / 2));
}

void RevurSettingsWindow::modelChanged() {
    if (form_) form_->refresh();
}

void RevurSettingsWindow::show() {
    // Null both on the first call and after a close, because the QPointer clears when the window
    // is deleted.
    if (!window_) {
        auto* window = new Window(*this);
        window->setWindowTitle(QString::fromStdString(runtime_.module.name()));
        window->setMinimumSize(minimumSide, minimumSide);
        window->resize(width, height);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* menuBar = new QMenuBar(window);
        for (QMenu* menu : runtime_.mainMenu(QString::fromStdString(runtime_.module.name())))
            menuBar->addMenu(menu);
        layout->setMenuBar(menuBar);
        auto* scroll = new QScrollArea(window);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The displays are read now: one plugged in later is listed at the next opening.
        auto* form = new RevurSettingsView(services_(), Displays::list(), false, scroll);
        scroll->setWidget(form);
        form_ = form;
        layout->addWidget(scroll);
        window_ = window;
        restoreFrame();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace ulmar
