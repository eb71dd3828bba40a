#pragma once

// The visitor office's reminder banner figures of visitor_case_bench, in a file of their own.

namespace parvelo::bench {

/// The reminder banner's redraw from a due and an upcoming snapshot of 20 cases each; the
/// number of goals missed. With a QApplication running, a real banner is redrawn offscreen;
/// otherwise only the summary it draws from is timed, and the line says so.
int runVisitorReminderFigures();

} // namespace parvelo::bench
