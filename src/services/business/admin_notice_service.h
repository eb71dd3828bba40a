#pragma once

#include "models/business/settings_schema.h"
#include "platform/subscription.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace parvelo {

class Firestore;
class TimerFactory;

/// Reads the notices and the contact that the administrators publish for every business
/// (`settings/main_ad`, `settings/global_message`, `settings/admin_contact`). A cheap handle:
/// copies share the store and the timers, which must outlive every copy and every task.
class AdminNoticeService final
{
public:
    static constexpr std::chrono::seconds globalMessageTimeLimit {10};
    /// The one line logged when the optional notice cannot be read.
    static inline const QString unavailableLogLine
        = QStringLiteral("Optional administrator notice is unavailable.");

    AdminNoticeService(Firestore &firestore, TimerFactory &timers);

    /// Follows the notice card: `onChange` gets the card to show, or none, for every snapshot
    /// (later on the event loop). A failing listener shows nothing.
    Subscription
    watchNoticeCard(std::function<void(const std::optional<NoticeCard> &)> onChange) const;

    /// The one-time notice to show, read once (the server, the cache when offline) within 10
    /// seconds; none when nothing is published. Never fails: a failure, the time limit or a
    /// field of another type logs unavailableLogLine and gives none.
    QCoro::Task<std::optional<QString>> globalMessage() const;

    /// The administrator's phone as stored, read once; none when it is missing or blank or the
    /// read fails.
    QCoro::Task<std::optional<QString>> adminContactPhone() const;

private:
    Firestore *_firestore;
    TimerFactory *_timers;
};

} // namespace parvelo
