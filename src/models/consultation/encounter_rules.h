#pragma once

#include "models/queue/token_address.h"
#include "platform/value.h"

#include <QString>
#include <QStringView>

namespace parvelo {

/// The saved visit version of a token, `encounterRevision`: 0 when absent or null, else a
/// whole number of 0 or more. StateError encounterRevisionInvalidMessage for anything else
/// (negative, fractional, text), so that no reader takes a broken version for a real one.
qint64 encounterRevision(const Value &token);

/// A customer's booking whose fee is settled and that names no patient yet: only the back end
/// may attach a patient to it. True exactly when `patientId` is absent or null,
/// `bookedByCustomer` and `consultationFeeFinalized` are true and `paymentStatus` is "paid".
bool requiresPatientLink(const Value &token);

/// Whether a token in `status` may carry a visit: waiting, completed or skipped, never a
/// cancelled token or a request still awaiting approval.
bool isVisitStatus(const Value &status);

/// The id of one visit: queueId + "_" + the token number in decimal. It names the visit
/// record, the pharmacy feed document and the pharmacy's bill drafts.
QString encounterId(const QString &queueId, qint64 tokenNumber);

/// The token a visit names by its clinic, queue id and number, as a stored record or a history
/// row gives them: StateError ConsultationText::invalidIds for a blank id or one with "/",
/// ConsultationText::otherClinic for another clinic's queue or a number below 1 (or beyond
/// what a token address holds), ConsultationText::visitDateInvalid for a day that is not a
/// real one written as queueDateKey() writes it.
TokenAddress visitTokenAddress(const QString &businessId, const QString &queueId,
                               qint64 tokenNumber);

inline const QString encounterRevisionInvalidMessage
    = QStringLiteral("The saved visit version is invalid.");

/// A patient's saved visits,
/// `patients_history/{businessId}/patients/{patientId}/visits/{encounterId}`.
namespace VisitRecordSchema {

inline constexpr QStringView collection = u"visits";
inline constexpr int schemaVersion = 1;

namespace Field {
inline constexpr QStringView schemaVersion = u"schemaVersion";
inline constexpr QStringView businessId = u"businessId";
inline constexpr QStringView patientId = u"patientId";
inline constexpr QStringView queueId = u"queueId";
inline constexpr QStringView tokenNumber = u"tokenNumber";
inline constexpr QStringView revision = u"revision";
inline constexpr QStringView date = u"date";
/// 00:00 India time of `date`; the history lists visits by it, newest first.
inline constexpr QStringView timestamp = u"timestamp";
inline constexpr QStringView patientName = u"patientName";
inline constexpr QStringView medicines = u"medicines";
inline constexpr QStringView prescribedMedicines = u"prescribedMedicines";
inline constexpr QStringView isFollowUp = u"isFollowUp";
inline constexpr QStringView tokenSnapshot = u"tokenSnapshot";
inline constexpr QStringView createdAt = u"createdAt";
inline constexpr QStringView updatedAt = u"updatedAt";
} // namespace Field

/// "patients_history/{businessId}/patients/{patientId}/visits"; the caller checks the ids.
QString collectionPath(const QString &businessId, const QString &patientId);
/// ".../visits/{encounterId}"; the caller checks the ids.
QString path(const QString &businessId, const QString &patientId, const QString &encounterId);

} // namespace VisitRecordSchema

} // namespace parvelo
