#pragma once

#include "models/diagnostics/diagnostic_catalog_entry.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "models/queue/queue_day.h"
#include "platform/value.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace parvelo {

class TokenDocument;

/// Refusals of a referral's ids and day that the referral and its callers share.
namespace DiagnosticReferralText {
inline const QString badId = QStringLiteral("The clinic or test identifier is invalid.");
inline const QString noClinicDay
    = QStringLiteral("The test referral must belong to an existing clinic day.");
} // namespace DiagnosticReferralText

/// The day of a referral's queue named by its ids: ArgumentError DiagnosticReferralText::badId
/// for an empty id, one with blanks around it or with "/", StateError
/// DiagnosticReferralText::noClinicDay for another clinic's queue or a day that is not a real
/// one written as queueDateKey() writes it.
QueueDay referralQueueDay(const QString &businessId, const QString &queueId);

/// A new referral from what the order read: the patient from the token, the clinic from its
/// doctor's profile, the tests priced from the catalogue. Each step refuses with the text
/// shown, so the caller decides which refusal comes first; build() gives the record as every
/// reader checks it.
class DiagnosticReferralBuilder final
{
public:
    /// The referral `orderId` of token `tokenNumber` of the queue `queueId` of day `dateKey`,
    /// the token's `revision`-th, written by `createdBy`.
    DiagnosticReferralBuilder(QString businessId, QString orderId, QString queueId, QString dateKey,
                              qint64 tokenNumber, qint64 revision, QString createdBy);

    /// The chosen names in order, each priced from the catalogue when the clinic does it;
    /// a StateError when the clinic's part of the bill is too large.
    DiagnosticReferralBuilder &tests(const QStringList &names,
                                     const std::vector<DiagnosticCatalogEntry> &catalogue);
    /// The clinic as its doctor's profile names it; a StateError for a registration number
    /// that is not a text of at most 80 characters.
    DiagnosticReferralBuilder &clinic(const ValueMap &ownerProfile);
    /// The patient as the token names them; a StateError when the name is missing.
    DiagnosticReferralBuilder &patient(const TokenDocument &token);
    DiagnosticReferralBuilder &instructions(QString instructions);

    /// The referral, with the server's time as its creation time; a StateError with the
    /// reader's text when a part is out of its bounds.
    DiagnosticReferral build() const;

private:
    QString _businessId;
    QString _orderId;
    QString _queueId;
    QString _dateKey;
    qint64 _tokenNumber = 0;
    qint64 _revision = 0;
    QString _createdBy;
    ValueList _tests;
    ValueList _billItems;
    qint64 _totalPaise = 0;
    ValueMap _clinic;
    ValueMap _patient;
    QString _instructions;
};

} // namespace parvelo
