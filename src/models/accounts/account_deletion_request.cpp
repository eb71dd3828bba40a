/*
 * Builds, names and reads back an owner's request to close the business account. The schema
 * functions judge the profile and turn it into the document to write;
 * `AccountDeletionRequest::read` later sorts a stored document into exists, valid and status
 * without failing. `checkedStatus` is where a bad record becomes an error, so callers can inspect
 * a damaged request before deciding to refuse it.
 */
#include "models/accounts/account_deletion_request.h"

#include "platform/errors.h"
#include "platform/store/field_value.h"

namespace parvelo {

namespace DeletionRequestSchema = AccountDeletionRequestSchema;

QString AccountDeletionRequestSchema::path(const QString &uid)
{
    return collection.toString() + u'/' + uid;
}

QString AccountDeletionRequestSchema::statusText(AccountDeletionRequestStatus status)
{
    return status == AccountDeletionRequestStatus::accepted ? acceptedText.toString()
                                                            : pendingText.toString();
}

QString AccountDeletionRequestSchema::snapshotText(const Value &value, int limit)
{
    QString text = value.text().trimmed();
    // A negative limit means no limit.
    if (limit < 0 || text.size() <= limit)
        return text;
    // With limit 200 and the first half of a pair at index 199, `end` becomes 199 and the whole
    // character is dropped.
    qsizetype end = limit;
    // Never keep the first half of a character outside the basic plane without its second.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    return text;
}

bool AccountDeletionRequestSchema::namesOwner(const std::optional<Value> &profile,
                                              const QString &uid)
{
    if (!profile || !profile->isMap())
        return false;
    const Value &role = (*profile)[ProfileField::role];
    if (!role.isText() || role.text() != u"owner")
        return false;
    const Value &stored = (*profile)[ProfileField::uid];
    // An absent uid passes on the role alone, but one of another type, such as a number, is
    // refused.
    return stored.isNull() || (stored.isText() && stored.text() == uid);
}

bool AccountDeletionRequestSchema::isDeactivated(const std::optional<Value> &profile)
{
    return profile && (*profile)[ProfileField::accountDeactivated].isTrue();
}

Value AccountDeletionRequestSchema::pendingData(const QString &uid, const Value &profile)
{
    // The version, `ownerId` and `requestedBy` written here are what `read` checks for a valid
    // record, so change both together.
    return ValueMap {
        {Field::schemaVersion.toString(), schemaVersion},
        {Field::ownerId.toString(), uid},
        {Field::requestedBy.toString(), uid},
        {Field::status.toString(), pendingText.toString()},
        {Field::requestedAt.toString(), FieldValue::serverTimestamp()},
        {Field::clinicName.toString(),
         snapshotText(profile[ProfileField::businessName], nameLimit)},
        {Field::doctorName.toString(), snapshotText(profile[ProfileField::name], nameLimit)},
        {Field::phone.toString(), snapshotText(profile[ProfileField::phone], phoneLimit)},
    };
}

AccountDeletionRequest AccountDeletionRequest::read(const std::optional<Value> &data,
                                                    const QString &uid)
{
    AccountDeletionRequest request;
    if (!data)
        return request;
    // Set before any check: a damaged document still counts as an existing request.
    request._exists = true;
    const Value &stored = *data;
    const Value &ownerId = stored[DeletionRequestSchema::Field::ownerId];
    const Value &requestedBy = stored[DeletionRequestSchema::Field::requestedBy];
    request._validRecord = stored.isMap()
        && stored[DeletionRequestSchema::Field::schemaVersion].toInt()
            == DeletionRequestSchema::schemaVersion
        && ownerId.isText() && ownerId.text() == uid && requestedBy.isText()
        && requestedBy.text() == uid;
    // Read even from a record that is not valid; an unrecognised text leaves the status empty.
    const Value &status = stored[DeletionRequestSchema::Field::status];
    if (status.isText() && status.text() == DeletionRequestSchema::pendingText)
        request._status = AccountDeletionRequestStatus::pending;
    else if (status.isText() && status.text() == DeletionRequestSchema::acceptedText)
        request._status = AccountDeletionRequestStatus::accepted;
    return request;
}

std::optional<AccountDeletionRequestStatus> AccountDeletionRequest::checkedStatus() const
{
    if (!_exists)
        return std::nullopt;
    // Checked before the status, so a record with another owner and the status "closed" is
    // reported as malformed, not as an unknown status.
    if (!_validRecord)
        throw StateError(DeletionRequestSchema::malformedRecordMessage);
    if (!_status)
        throw StateError(DeletionRequestSchema::unknownStatusMessage);
    return _status;
}

} // namespace parvelo
