#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace parvelo {

class SqliteDocumentServer;
class TimerFactory;

/// What a write trigger is started with: the store whose changes it follows, and the back
/// end's timers (the system's when null).
struct TriggerContext
{
    std::shared_ptr<SqliteDocumentServer> store;
    TimerFactory *timers = nullptr;
};

/// Starts one trigger; it follows the store's changes for as long as the returned object lives.
using TriggerStart = std::function<std::shared_ptr<void>(const TriggerContext &)>;

/// The back end's write triggers by name, registered like its actions: each trigger lives in
/// its own file under backend/triggers and adds itself here when the back end is put together.
class TriggerRegistry
{
public:
    /// Throws std::logic_error when the trigger is already registered.
    void add(const QString &name, TriggerStart start);
    /// Starts every trigger, in the order of their names. Destroying the result stops them;
    /// it must go before the store does.
    std::vector<std::shared_ptr<void>> startAll(const TriggerContext &context) const;

private:
    std::map<QString, TriggerStart> _triggers;
};

} // namespace parvelo
