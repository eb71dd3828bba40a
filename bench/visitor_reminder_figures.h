#pragma once

// The visitor office's reminder banner figures of visitor_case_bench, in a file of their own.

namespace parvelo::bench {

/// The reminder banner's redraw from a due and an upcoming snapshot of 20 cases each, a real
/// banner offscreen (a QApplication must run); the number of goals missed.
int runVisitorReminderFigures();

} // namespace parvelo::bench
