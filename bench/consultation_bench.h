#pragma once

// The two halves of the consultation bench, each in its own file: the medicine search that runs
// per keystroke with the built-in list's load, and the visit save with the pharmacy feed.
namespace parvelo::bench {

int runMedicineSearchFigures();
int runEncounterSaveFigures();

} // namespace parvelo::bench
