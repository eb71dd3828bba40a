/*
 * Turns three settings documents into optional values for the screens: the notice card is followed
 * live, while the global message and the contact phone are each read once by a coroutine.
 * SettingsSchema interprets the data of all three, and a failed read ends as none instead of
 * reaching the caller.
 */
#include "services/business/admin_notice_service.h"

#include "platform/async/attempt.h"
#include "platform/async/completion.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/shell/live_stream.h"

#include <QDebug>

namespace parvelo {

namespace { } // namespace

AdminNoticeService::AdminNoticeService(Firestore &firestore, TimerFactory &timers)
    : _firestore(&firestore)
    , _timers(&timers)
{ }

Subscription AdminNoticeService::watchNoticeCard(
    std::function<void(const std::optional<NoticeCard> &)> onChange) const
{
    using Live = LiveDocument<std::optional<NoticeCard>>;
    // Excluding metadata changes keeps snapshots that differ only in cache or pending-write state
    // from calling onChange again.
    return Live::follow(
        liveSource(_firestore->doc(SettingsSchema::mainAdPath), MetadataChanges::Exclude),
        [](const DocumentSnapshot &snapshot) {
            return SettingsSchema::noticeCard(snapshot.dataIfExists());
        },
        {},
        [onChange](const Live &live) {
            // Other phases are passed over, so the last card given stays in place.
            if (live.phase() == LivePhase::ready)
                onChange(*live.value());
            else if (isLiveFailure(live.phase()))
                onChange(std::nullopt);
        });
}

QCoro::Task<std::optional<QString>> AdminNoticeService::globalMessage() const
{
    // Only locals after the first wait: the handle may be a temporary copy.
    TimerFactory &timers = *_timers;
    // The read cannot be called off; past the limit it ends on its own and nobody listens.
    auto reading = share(_firestore->doc(SettingsSchema::globalMessagePath).get());
    // attempt() turns a thrown failure into an Outcome, so both the failure and the false of an
    // expired limit lead to the log line. A read that takes 11 seconds ends there.
    auto waiting = attempt(reading.waitFor(timers, globalMessageTimeLimit));
    const Outcome<bool> inTime = co_await waiting;
    if (inTime && inTime.value()) {
        // The read has already ended, so this only collects its result.
        const std::optional<DocumentSnapshot> snapshot = co_await reading;
        try {
            // A none from the schema returns here without logging; only a FormatError falls
            // through to the log line.
            co_return SettingsSchema::globalMessage(snapshot ? snapshot->dataIfExists()
                                                             : std::nullopt);
        } catch (const FormatError &) { }
    }
    qDebug().noquote() << unavailableLogLine;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AdminNoticeService::adminContactPhone() const
{
    auto reading = attempt(_firestore->doc(SettingsSchema::adminContactPath).get());
    // Nothing of the handle is used after this wait, and no time limit applies to it.
    const Outcome<DocumentSnapshot> outcome = co_await reading;
    if (!outcome)
        co_return std::nullopt;
    co_return SettingsSchema::adminContactPhone(outcome.value().dataIfExists());
}

} // namespace parvelo
