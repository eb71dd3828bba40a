#pragma once

namespace parvelo {

/// Initialises libsodium once per process; throws StateError when it cannot.
void ensureSodium();

} // namespace parvelo
