/*
 * Keeps start functions keyed by name and runs them in key order, handing the caller what they
 * return.
 */
#include "backend/triggers/trigger_registry.h"

#include <stdexcept>

namespace parvelo {

void TriggerRegistry::add(const QString &name, TriggerStart start)
{
    // On a duplicate name emplace keeps the entry already there, so the first registration stands.
    if (!_triggers.emplace(name, std::move(start)).second)
        throw std::logic_error("The trigger " + name.toStdString() + " is already registered.");
}

std::vector<std::shared_ptr<void>> TriggerRegistry::startAll(const TriggerContext &context) const
{
    std::vector<std::shared_ptr<void>> running;
    running.reserve(_triggers.size());
    for (const auto &[name, start] : _triggers)
        running.push_back(start(context));
    return running;
}

} // namespace parvelo
