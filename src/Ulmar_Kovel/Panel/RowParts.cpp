/*
 * Computes the panel rows' ages in whole minutes and folder names from paths.
 */
#include "Ulmar_Kovel/Panel/RowParts.h"

#include "BrennCore/Notices/Numbers.h"
#include "BrennCore/Queue/QueueRecords.h"

#include <algorithm>

namespace ulmar::RowParts {

std::int64_t ageMinutes(Date since, Date now) {
    // Example: 150 s apart gives 2.5 and then 2. A `since` 30 s after `now` gives a negative
    // value, and max turns it into 0.
    return std::max<std::int64_t>(Numbers::wholeNumber((now - since) / 60), 0);
}

std::string folderName(std::string_view path) {
    // A path with no folder name gives an empty string.
    return folderNameOf(path).value_or("");
}

} // namespace ulmar::RowParts
