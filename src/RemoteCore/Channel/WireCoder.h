#pragma once

#include "BrennCore/Store/BrennStore.h"

namespace ulmar {

/// The remote link's coder of control messages, operation bodies and identity files. Its form
/// is the data folder's (ISO-8601 dates in whole seconds; readers match keys by name), so it
/// is that one coder.
inline constexpr const json::Coder& wireCoder = BrennStore::coder;

/// How deep a peer's JSON (control messages, hellos) may nest before it is refused unparsed.
inline constexpr std::size_t wireDepth = 64;

} // namespace ulmar
