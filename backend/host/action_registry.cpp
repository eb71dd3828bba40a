/*
 * Maps each pair of endpoint and action name to a handler with its options, so one name can serve
 * both endpoints separately. Lookups return pointers into the map, which stay valid through later
 * additions because std::map does not move its entries.
 */
#include "backend/host/action_registry.h"

#include <stdexcept>

namespace parvelo {

void ActionRegistry::add(ActionEndpoint endpoint, const QString &action, ActionHandler handler,
                         ActionOptions options)
{
    // On a duplicate, emplace leaves the first entry untouched.
    const auto [it, inserted] = _handlers.emplace(std::pair(endpoint, action),
                                                  Entry {std::move(handler), std::move(options)});
    if (!inserted)
        throw std::logic_error("secure action registered twice: " + action.toStdString());
}

const ActionHandler *ActionRegistry::find(ActionEndpoint endpoint, const QString &action) const
{
    const auto it = _handlers.find(std::pair(endpoint, action));
    return it == _handlers.end() ? nullptr : &it->second.handler;
}

// An action added without options yields a pointer to the defaults, not null.
const ActionOptions *ActionRegistry::options(ActionEndpoint endpoint, const QString &action) const
{
    const auto it = _handlers.find(std::pair(endpoint, action));
    return it == _handlers.end() ? nullptr : &it->second.options;
}

std::vector<std::pair<ActionEndpoint, QString>> ActionRegistry::actions() const
{
    std::vector<std::pair<ActionEndpoint, QString>> names;
    names.reserve(_handlers.size());
    for (const auto &[key, entry] : _handlers)
        names.push_back(key);
    return names;
}

} // namespace parvelo
