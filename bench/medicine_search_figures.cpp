#include "bench/consultation_bench.h"

#include <cstdio>

namespace parvelo::bench {

int runMedicineSearchFigures()
{
    std::puts("medicine search: not measured yet");
    return 0;
}

} // namespace parvelo::bench
