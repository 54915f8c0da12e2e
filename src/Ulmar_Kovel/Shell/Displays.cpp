/*
 * Names the attached Qt screens for the settings and the panel. Each screen gets a decimal id from
 * its connector name and a readable name, and list() pairs them in the order Qt reports screens.
 */
#include "Ulmar_Kovel/Shell/Displays.h"

#include "Ulmar_Kovel/Panel/PanelLayout.h"

#include <QGuiApplication>
#include <QScreen>

namespace ulmar::Displays {

std::uint32_t number(const QScreen& screen) {
    return displayNumber(screen.name().toStdString());
}

std::string name(const QScreen& screen) {
    QString maker = screen.manufacturer().trimmed();
    QString model = screen.model().trimmed();
    // Trimming the joined text drops the space when only maker or only model is reported. When
    // both are empty, the connector name is used instead, e.g. "HDMI-1".
    QString shown = (maker + ' ' + model).trimmed();
    if (shown.isEmpty()) shown = screen.name();
    return shown.toStdString();
}

std::vector<Listed> list() {
    std::vector<Listed> displays;
    for (QScreen* screen : QGuiApplication::screens())
        displays.push_back({std::to_string(number(*screen)), name(*screen)});
    return displays;
}

} // namespace ulmar::Displays
