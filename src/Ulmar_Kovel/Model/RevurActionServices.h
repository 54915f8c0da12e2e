#pragma once

#include "BrennCore/DevWatch/ListeningPorts.h"
#include "BrennCore/Shelf/Shelf.h"
#include "BrennCore/Store/Date.h"
#include "Platform/PowerAssertions.h"

#include <functional>

namespace ulmar {

/// What the model's keep-awake check and the user's actions reach outside the model. An empty
/// member does nothing: no lock is taken, no tunnel or job is seen, no port is stopped.
struct RevurActionServices {
    platform::PowerAssertions* power = nullptr;
    /// A VPN tunnel is up now; runs off the main thread.
    std::function<bool()> vpnUp;
    /// The job queue holds a live ticket at the date; runs off the main thread.
    std::function<bool(Date)> queueBusy;
    /// Stops the process that listens on the port; runs off the main thread.
    std::function<void(const ListeningPort&)> stopPort;
    Shelf::ArchiveTool archive;
    /// The image library behind the PDF and the smaller copy; without one they fail.
    Shelf::ImageWork* images = nullptr;
    double shortcutLimit = 300;

    /// The system's layers.
    static RevurActionServices system();
};

} // namespace ulmar
