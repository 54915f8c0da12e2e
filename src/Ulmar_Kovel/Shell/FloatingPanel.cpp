#include "Ulmar_Kovel/Shell/FloatingPanel.h"

#include "Platform/WindowHints.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QtGui/qguiapplication_platform.h>

namespace ulmar {

FloatingPanel::FloatingPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void FloatingPanel::makeKey() {
    show();
    raise();
    activateWindow();
}

void FloatingPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Escape goes no further than the panel.
    event->accept();
    if (onEscape) onEscape();
}

void FloatingPanel::showEvent(QShowEvent* event) {
    // The window exists but is not yet mapped: the hints count from the first showing.
    if (!hinted_) {
        hinted_ = true;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11) platform::setFloatingPanelHints(x11->display(), winId());
    }
    QWidget::showEvent(event);
}

} // namespace ulmar
