/*
 * Supplies what LiveStream needs outside its template: timers that only record being started, a
 * way to run a call from the event loop, and an account check built on the auth client.
 */
#include "services/shell/live_stream.h"

#include "platform/auth/auth_client.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace parvelo {

namespace live_stream_detail {

namespace {

class InertTimer final : public Timer
{
public:
    void start(std::chrono::milliseconds interval) override
    {
        checkInterval(interval);
        _active = true;
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }

private:
    bool _active = false;
};

class InertTimerFactory final : public TimerFactory
{
public:
    Timer *createTimer(QObject *parent = nullptr) override
    {
        auto *timer = new InertTimer;
        timer->setParent(parent);
        return timer;
    }
};

} // namespace

TimerFactory &inertTimers()
{
    static InertTimerFactory timers;
    return timers;
}

void postLater(std::function<void()> call)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Queued even on the application's own thread, so the call runs after the current callback has
    // returned; retire() relies on this to delete a stream safely out of its own `changed`.
    QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
}

} // namespace live_stream_detail

LiveAccount LiveAccount::of(AuthClient &auth, QString uid)
{
    LiveAccount account;
    // Both functions keep a reference to `auth`, which must outlive them. The reported user is
    // ignored, since holds() compares the current uid afresh.
    account.changes = [&auth](std::function<void()> onChange) {
        return auth.userChanges(
            [onChange = std::move(onChange)](const std::optional<AuthUser> &) { onChange(); });
    };
    account.holds = [&auth, uid = std::move(uid)] { return auth.currentUid() == uid; };
    return account;
}

} // namespace parvelo
