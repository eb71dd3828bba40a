#pragma once

// The parts of the diagnostics bench, each in its own file.
namespace parvelo::bench {

/// The test order, the clinic test bill and the return to the queue over the local cloud.
int runDiagnosticReferralFigures();

} // namespace parvelo::bench
