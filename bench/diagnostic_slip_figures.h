#pragma once

namespace parvelo::bench {

/// A 10-test referral slip to a 58 mm roll PDF and to an A4 PDF, fonts loaded (p50, p99, max);
/// 1 when a goal is missed. Needs a QGuiApplication: the slips are painted with fonts.
int runDiagnosticSlipFigures();

} // namespace parvelo::bench
