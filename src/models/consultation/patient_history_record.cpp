/*
 * Reads stored visit records into typed fields and, as a separate step, decides whether a raw
 * record belongs to the patient history it was found in. verifyPatientHistoryRecord() passes the
 * raw data through holds() and then returns that same data or throws. fromMap() makes no such
 * decision, so running it on a record proves nothing about whose visit it is.
 */
#include "models/consultation/patient_history_record.h"

#include "models/business/business_clock.h"
#include "models/queue/token_address.h"
#include "platform/errors.h"

#include <optional>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

bool positiveInteger(const Value &value)
{
    // Zero, negatives and values that do not read as a whole number all fail.
    const std::optional<qint64> number = value.toInt();
    return number && *number > 0;
}

bool holds(const QString &businessId, const QString &patientId, const QString &documentId,
           const Value &data)
{
    if (!data.isMap())
        return false;
    if (data[u"businessId"] != Value(businessId) || data[u"patientId"] != Value(patientId))
        return false;
    if (!positiveInteger(data[u"tokenNumber"]) || !positiveInteger(data[u"revision"]))
        return false;
    const Value &date = data[u"date"];
    const std::optional<QDate> day = date.isText() ? parseQueueDateKey(date.text()) : std::nullopt;
    if (!day)
        return false;
    // Both dereferences depend on the checks above. The queue id and document id are rebuilt from
    // business, day and number, so a record stored under another token's id fails even when its
    // own fields are well formed.
    const TokenAddress token(QueueDay(businessId, *day), *data[u"tokenNumber"].toInt());
    if (data[u"queueId"] != Value(token.day().id()) || documentId != token.id())
        return false;
    return data[u"patientName"].isText() && data[u"medicines"].isText()
        && data[u"timestamp"].isTimestamp();
}

std::optional<QString> textOf(const Value &value)
{
    return value.isText() ? std::optional<QString>(value.text()) : std::nullopt;
}

} // namespace

PatientHistoryRecord PatientHistoryRecord::fromMap(const Value &data)
{
    return {
        .queueId = textOf(data[u"queueId"]),
        .tokenNumber = data[u"tokenNumber"].toInt(),
        .date = textOf(data[u"date"]),
        .patientName = data[u"patientName"].text(),
        .medicines = data[u"medicines"].text(),
    };
}

Value verifyPatientHistoryRecord(const QString &businessId, const QString &patientId,
                                 const QString &documentId, const Value &data)
{
    if (!holds(businessId, patientId, documentId, data))
        throw StateError(kPatientHistoryUnverifiedMessage.toString());
    return data;
}

} // namespace parvelo
