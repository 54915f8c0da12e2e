#pragma once

#include "BrennCore/Store/Clock.h"
#include "Platform/SecureRandom.h"

namespace ulmar::BrennStore {

/// A request record of the data folder's queues with a new id (a random UUID in upper-case
/// text form) made now; the caller fills in the rest.
template <class Request> Request newRequest(const Clock& clock) {
    Request request{};
    request.id = platform::newUUID();
    request.created = clock.now();
    return request;
}

} // namespace ulmar::BrennStore
