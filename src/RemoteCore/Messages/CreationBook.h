#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace ulmar {

/// The one terminal creation in flight on the asking side of the link: numbers creations
/// 1, 2, 3… (never reused), refuses a second one while one is pending, and lets an answer end
/// only the creation it belongs to. A plain value; its owner changes it from one thread at a
/// time.
template <class Ticket> class CreationBook {
public:
    struct Pending {
        std::int64_t number;
        Ticket ticket;
    };

    bool isBusy() const { return pending_.has_value(); }
    const std::optional<Pending>& pending() const { return pending_; }
    std::int64_t last() const { return last_; }

    /// The new creation's number; nothing (and no change) while one is pending.
    std::optional<std::int64_t> begin(Ticket ticket) {
        if (pending_) return std::nullopt;
        ++last_;
        pending_ = Pending{last_, std::move(ticket)};
        return last_;
    }

    /// Ends the pending creation when the number is its own.
    bool finish(std::int64_t number) {
        if (!pending_ || pending_->number != number) return false;
        pending_.reset();
        return true;
    }

    /// Ends the pending creation, whatever its number, and hands its ticket back.
    std::optional<Ticket> take() {
        if (!pending_) return std::nullopt;
        std::optional<Ticket> ticket = std::move(pending_->ticket);
        pending_.reset();
        return ticket;
    }

    void clear() { pending_.reset(); }

private:
    std::optional<Pending> pending_;
    std::int64_t last_ = 0;
};

/// The failure texts of terminal creations.
namespace CreationError {

inline constexpr std::string_view prefix = "create: ";
inline constexpr std::string_view notConnected = "create: the terminal host is not connected";

/// Whether an answer with this failure text ends a pending creation.
bool concernsCreation(std::string_view failure);

} // namespace CreationError

} // namespace ulmar
