#pragma once

// The medical store's billing figures of pharmacy_bench, in a file of their own.
namespace parvelo {
class LocalCloud;
}

namespace parvelo::bench {

/// Packing saves, bill issues with their read-back and a history page over `cloud`, for an
/// operator and clinic of their own; the number of goals missed.
int runBillingFigures(LocalCloud &cloud);

} // namespace parvelo::bench
