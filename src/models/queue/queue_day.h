#pragma once

#include "platform/value.h"

#include <QDate>
#include <QString>

#include <optional>

namespace parvelo {

/// One business's queue of one India day, `daily_queues/{businessId}_{yyyy-MM-dd}`: how the
/// client names the day to the back end and how the back end reads it back.
class QueueDay
{
public:
    QueueDay(QString businessId, QDate date);

    /// The day of a queue id; none unless QueueSchema::parseQueueId() takes it.
    static std::optional<QueueDay> fromId(const QString &queueId);
    /// The day of a queue id of `businessId`: none for another business's id or one whose day
    /// is not a real date written as queueDateKey() writes it.
    static std::optional<QueueDay> ofBusiness(const QString &queueId, const QString &businessId);
    /// The day a request names by "businessId" and "date", as toPayload() writes them; none
    /// unless the business id is a valid one and the date a real day's key.
    static std::optional<QueueDay> fromPayload(const ValueMap &payload);

    const QString &businessId() const { return _businessId; }
    QDate date() const { return _date; }
    /// "yyyy-MM-dd", as queue documents and tokens store their day.
    QString key() const;
    /// "{businessId}_{yyyy-MM-dd}".
    QString id() const;
    /// "daily_queues/{id}".
    QString path() const;
    /// {"businessId", "date"}.
    ValueMap toPayload() const;

    friend bool operator==(const QueueDay &, const QueueDay &) = default;

private:
    QString _businessId;
    QDate _date;
};

} // namespace parvelo
