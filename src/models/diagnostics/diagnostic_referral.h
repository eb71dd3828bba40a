#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// A test referral as every reader sees it: the stored document, checked once by fromMap with
/// the texts shown to the user. A Value never changes, so the record and everything it hands
/// out stay as they were read.
class DiagnosticReferral final
{
public:
    /// Builds the record from a referral document or a bill's order snapshot. `nextPatient` is
    /// the token the queue called next when the referral was written (null when not known).
    /// Fails with a StateError carrying the first failing check's text.
    static DiagnosticReferral fromMap(const Value &document, const Value &nextPatient = {});

    qint64 tokenNumber() const;
    qint64 diagnosticRevision() const;
    QString orderId() const;
    QString businessId() const;
    QString queueId() const;
    QString date() const;
    /// "awaiting_tests" when the field is absent (a bill's snapshot carries none).
    QString status() const;
    /// "" when absent.
    QString instructions() const;
    /// None while the stored field holds no timestamp (a server time not yet confirmed).
    std::optional<Timestamp> createdAt() const;
    Value patient() const;
    Value clinic() const;
    Value clinicBill() const;
    ValueList tests() const;
    /// A copy of the document's top level that the caller may change.
    ValueMap toMap() const;
    /// toMap() without `status`, `returnedAt` and `returnedBy`: what a bill keeps of it.
    ValueMap immutableSnapshot() const;
    /// Whether the stored document names itself referral `orderId` of clinic `businessId`.
    bool isOf(const QString &businessId, const QString &orderId) const;
    /// Null unless fromMap was given one.
    const Value &nextPatient() const { return _nextPatient; }
    /// Any other stored field by name (`pathologyShared`, `createdBy`, ...); null when absent.
    const Value &field(QStringView key) const { return _document[key]; }

private:
    DiagnosticReferral(Value document, Value nextPatient);

    Value _document;
    Value _nextPatient;
};

namespace diagnostic_records {
/// The value as a map, else a StateError "The saved test document is invalid.".
ValueMap requireMap(const Value &value);
/// The value as a list of maps: a non-list gives "The saved test list is invalid.", an element
/// that is not a map "The saved test document is invalid.".
ValueList requireMaps(const Value &value);
} // namespace diagnostic_records

} // namespace parvelo
