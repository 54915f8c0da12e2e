#include "Ulmar_Kovel/Shell/Displays.h"

#include <QGuiApplication>
#include <QScreen>

namespace ulmar::Displays {

std::uint32_t number(std::string_view connector) {
    if (connector.empty()) return 0;
    // FNV-1a: the same connector gives the same number in every process and build.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : connector) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash; // 0 means "no number"
}

std::uint32_t number(const QScreen& screen) {
    return number(screen.name().toStdString());
}

std::string name(const QScreen& screen) {
    QString maker = screen.manufacturer().trimmed();
    QString model = screen.model().trimmed();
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
