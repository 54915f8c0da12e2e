/*
 * Turns the stored AI quota into the message for the paired phone. remoteQuota loads the stored
 * providers, starts a background refresh when they are stale, and answers at once from what is
 * already stored. Each provider's main windows get a run-out forecast from the stored history.
 * Setup.refreshing lets only one refresh run at a time, and the worker clears it when it ends.
 */
#include "LinkCore/Quota/LinkQuota.h"

#include "BrennCore/Quota/AIQuotaHistory.h"

#include <thread>

namespace ulmar::LinkQuota {

namespace {

// With refreshAge 900, a provider last tried more than 900 units of Date before `now` is due. A
// provider never tried is due too, as is an empty store.
bool refreshDue(const std::vector<AIQuota::Provider>& providers, Date now) {
    if (providers.empty()) return true;
    for (const auto& p : providers) {
        // A moment far ahead of the clock is from a clock set back, and due like a missing one.
        if (!p.triedAt || now - *p.triedAt > refreshAge ||
            *p.triedAt > now + AIQuotaReader::clockSlack)
            return true;
    }
    return false;
}

void startRefresh(const std::vector<std::string>& ids, Setup& setup) {
    bool idle = false;
    // Only the caller that flips the flag from false to true starts work; any other request
    // returns at once.
    if (!setup.refreshing.compare_exchange_strong(idle, true)) return;
    // Captures `setup` by reference, so the setup must outlive the work; Setup::standard is never
    // destroyed.
    auto work = [ids, &setup] {
        // Clears the flag in its destructor, however the refresh leaves the lambda.
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = false; }
        } done{setup.refreshing};
        AIQuotaReader::refresh(ids, setup.sources, refreshAge, setup.place);
    };
    if (setup.background)
        setup.background->post(work);
    else
        std::thread(work).detach();
}

RemoteQuota::Window remoteWindow(const AIQuota::Window& window, const std::string& providerID,
                                 const std::vector<AIQuotaHistory::Point>& history, Date now) {
    RemoteQuota::Window remote;
    remote.week = window.kind == AIQuota::Window::Kind::week;
    remote.remaining = window.remaining;
    remote.resets = window.resets;
    auto forecast = AIQuotaHistory::forecast(window, providerID, history, now);
    // Only a runsOut forecast sets a date; any other case leaves runsOut empty.
    if (forecast && forecast->outcome == AIQuotaHistory::Forecast::Case::runsOut)
        remote.runsOut = forecast->date;
    return remote;
}

} // namespace

Setup& Setup::standard() {
    // Never destroyed: a background refresh may still run while the process ends.
    static Setup& setup = []() -> Setup& {
        auto* made = new Setup;
        made->place = AIQuotaReader::Place::standard();
        made->sources = AIQuotaReader::Sources::standard();
        return *made;
    }();
    return setup;
}

std::optional<RemoteQuota> remoteQuota(Date now, const std::vector<std::string>& ids,
                                       Setup& setup) {
    auto providers = AIQuotaReader::load(setup.place);
    // A refresh may start even when nothing is stored; this request still answers nothing.
    if (refreshDue(providers, now)) startRefresh(ids, setup);
    if (providers.empty()) return std::nullopt;
    auto history = AIQuotaHistory::load(setup.place.historyFile());
    RemoteQuota quota;
    for (const auto& p : providers) {
        RemoteQuota::Provider remote;
        remote.id = p.id;
        remote.name = p.name();
        for (const auto& window : p.mainWindows())
            remote.windows.push_back(remoteWindow(window, p.id, history, now));
        remote.readAt = p.readAt;
        // A provider with an error is marked failed but still carries its stored windows.
        if (p.error) remote.failed = true;
        quota.providers.push_back(std::move(remote));
    }
    return quota;
}

} // namespace ulmar::LinkQuota
