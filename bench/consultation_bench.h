#pragma once

// The parts of the consultation bench, each in its own file: the medicine search that runs per
// keystroke with the built-in list's load, the visit save with the pharmacy feed, and the test
// order's suggestions and list.
namespace parvelo::bench {

int runMedicineSearchFigures();
int runEncounterSaveFigures();
int runDiagnosticOrderFigures();

} // namespace parvelo::bench
