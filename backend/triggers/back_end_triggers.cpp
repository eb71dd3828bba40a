/*
 * Fills a fresh registry with named trigger factories; no trigger subscribes to a store until its
 * factory runs.
 */
#include "backend/triggers/back_end_triggers.h"

#include "backend/triggers/clinic_public_records.h"
#include "backend/triggers/queue_mirrors.h"

namespace parvelo {

TriggerRegistry backEndTriggers()
{
    TriggerRegistry registry;
    addClinicPublicRecords(registry);
    addQueueMirrors(registry);
    return registry;
}

} // namespace parvelo
