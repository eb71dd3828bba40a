#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// The refusal of a history list that holds a record this business cannot vouch for.
inline constexpr QStringView kPatientHistoryUnverifiedMessage
    = u"Some history records could not be verified. Contact the clinic.";

/// One stored visit record, read by fields once where it is used. Unchecked:
/// verifyPatientHistoryRecord() decides whether a screen may show it.
struct PatientHistoryRecord
{
    /// Never fails: a field that is missing or of another type reads as none (or empty).
    static PatientHistoryRecord fromMap(const Value &data);

    std::optional<QString> queueId {};
    /// A whole number (7 and 7.0 both give 7); none for anything else.
    std::optional<qint64> tokenNumber {};
    /// The queue's day key as stored.
    std::optional<QString> date {};
    /// Texts, empty when missing or not a text.
    QString patientName {};
    QString medicines {};
};

/// Checks one stored visit record, document `documentId` with `data`, before the history of
/// patient `patientId` of `businessId` shows it: it must name this business and patient, a
/// real queue day of this business, a positive token number and revision (both integers), its
/// own document id, and carry the patient's name, the medicines text and a stored timestamp.
/// Returns the data; throws StateError(kPatientHistoryUnverifiedMessage) otherwise.
Value verifyPatientHistoryRecord(const QString &businessId, const QString &patientId,
                                 const QString &documentId, const Value &data);

} // namespace parvelo
