#include "app/ui_thread_heap.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace parvelo {

void keepUiThreadHeapSteady()
{
#if defined(M_MMAP_THRESHOLD) && defined(M_TOP_PAD) && defined(M_TRIM_THRESHOLD)
    // A fixed threshold also stops the library from raising it after each freed mapping, which
    // would leave the heap to grow in the small default steps.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

} // namespace parvelo
