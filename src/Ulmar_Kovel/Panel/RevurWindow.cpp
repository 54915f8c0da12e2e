/*
 * Sets up the panel's window as a translucent X11 utility window that refuses the keyboard by
 * default. It keeps the window manager's input hint matched to takesKey_, both when the flag
 * changes and again each time the window is shown.
 */
#include "Ulmar_Kovel/Panel/RevurWindow.h"

#include "Platform/WindowHints.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace ulmar {

RevurWindow::RevurWindow(QWidget* parent) : FloatingPanel(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    // Over the menu bar and the revur: the window manager must not move it.
    setAttribute(Qt::WA_X11DoNotAcceptFocus, true);
    setWindowTitle(QStringLiteral("Ulmar Kovel"));
}

void RevurWindow::setTakesKey(bool takes) {
    // An unchanged value returns early, so the attribute and the hint are not sent again.
    if (takes == takesKey_) return;
    takesKey_ = takes;
    setAttribute(Qt::WA_X11DoNotAcceptFocus, !takes);
    applyInputHint();
}

void RevurWindow::showEvent(QShowEvent* event) {
    FloatingPanel::showEvent(event);
    applyInputHint();
}

void RevurWindow::applyInputHint() {
    // Calling winId() before the native window exists would create it. The hint is skipped here,
    // and showEvent applies it once the window is real.
    if (!testAttribute(Qt::WA_WState_Created)) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Off X11 the interface is null, and only the Qt attribute takes effect.
    if (x11) platform::setTakesInput(x11->display(), winId(), takesKey_);
}

} // namespace ulmar
