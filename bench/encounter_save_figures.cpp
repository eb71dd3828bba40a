#include "bench/consultation_bench.h"

#include <cstdio>

namespace parvelo::bench {

int runEncounterSaveFigures()
{
    std::puts("visit save: not measured yet");
    return 0;
}

} // namespace parvelo::bench
