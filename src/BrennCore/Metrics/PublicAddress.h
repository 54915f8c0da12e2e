#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <string>

namespace ulmar {

/// The Mac's public IP address and when it was read.
struct PublicAddress {
    std::string ip;
    Date date;
    ULMAR_RECORD(PublicAddress, ip, date)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::PublicAddress)
