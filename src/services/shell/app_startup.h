#pragma once

#include "models/shell/app_capabilities.h"
#include "services/shell/optional_startup_service.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace parvelo {

class TimerFactory;

/// Runs the core initialisation for the start page and then starts the optional services.
///
/// One per process. An attempt that takes too long stays remembered and keeps running, so a
/// retry waits for it instead of starting a second client; only a failed attempt is
/// forgotten.
class AppStartup final
{
public:
    using Operation = std::function<QCoro::Task<>()>;
    using OptionalFailureHandler = std::function<void(OptionalStartupService)>;

    static constexpr std::chrono::seconds coreTimeLimit {20};
    static constexpr std::chrono::seconds optionalTimeLimit {10};

    /// `timers` must outlive this object and every task it returned.
    AppStartup(AppCapabilities capabilities, Operation coreInitialization,
               Operation medicineListLoader, OptionalFailureHandler optionalFailureHandler,
               TimerFactory &timers);
    ~AppStartup();
    AppStartup(const AppStartup &) = delete;
    AppStartup &operator=(const AppStartup &) = delete;

    const AppCapabilities &capabilities() const { return _capabilities; }

    /// Completes when the core initialisation has succeeded; fails when it failed or did not
    /// finish within `coreTimeLimit` of this call. After the first success it starts the
    /// optional services, once per process, without waiting for them.
    QCoro::Task<> initialize();

    struct Shared;

private:
    AppCapabilities _capabilities;
    std::shared_ptr<Shared> _shared;
};

} // namespace parvelo
