#include "Ulmar_Kovel/Panel/RowParts.h"

#include "BrennCore/Notices/Numbers.h"

#include <algorithm>

namespace ulmar::RowParts {

std::int64_t ageMinutes(Date since, Date now) {
    return std::max<std::int64_t>(Numbers::wholeNumber((now - since) / 60), 0);
}

std::string folderName(std::string_view path) {
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return std::string(path.empty() ? "" : "/");
    path = path.substr(0, end + 1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace ulmar::RowParts
