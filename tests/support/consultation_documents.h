#pragma once

// The documents of one consultation as the queue and the back end leave them before the doctor
// saves: the tokens a visit starts from, for the consultation's tests on both sides and the
// benches.

#include "support/document_builders.h"
#include "support/payment_ledger_documents.h"

#include <QString>

#include <initializer_list>

namespace parvelo::test {

/// A walk-in token of the clinic `businessId` linked to patientRecord(businessId, patientId),
/// waiting, with a paid consultation bill of `consultationPaise`.
inline Value consultationToken(const QString &businessId, const QString &patientId,
                               qint64 tokenNumber, const QString &date,
                               qint64 consultationPaise = 25000,
                               std::initializer_list<ValueMap::Entry> extra = {})
{
    return with(fields({{QStringLiteral("tokenNumber"), tokenNumber},
                        {QStringLiteral("status"), QStringLiteral("waiting")},
                        {QStringLiteral("businessId"), businessId},
                        {QStringLiteral("queueDate"), date},
                        {QStringLiteral("queueId"), businessId + u'_' + date},
                        {QStringLiteral("patientId"), patientId},
                        {QStringLiteral("customerName"), QStringLiteral("Ravi Kumar")},
                        {QStringLiteral("customerPhone"), QStringLiteral("9812345678")},
                        {QStringLiteral("age"), QStringLiteral("34")},
                        {QStringLiteral("gender"), QStringLiteral("Male")},
                        {QStringLiteral("weight"), QStringLiteral("61")},
                        {QStringLiteral("bp"), QStringLiteral("120/80")},
                        {QStringLiteral("category"), QStringLiteral("Clinic")},
                        {QStringLiteral("billing"), consultationBilling(consultationPaise)},
                        {QStringLiteral("isFollowUp"), false},
                        {QStringLiteral("paymentStatus"), QStringLiteral("paid")},
                        {QStringLiteral("bookedByCustomer"), false}}),
                extra);
}

/// A customer's online booking admitted to the queue, its fee paid and finalised, that names
/// no patient yet: the back end must link one before the doctor saves.
inline Value paidOnlineBooking(const QString &businessId, qint64 tokenNumber, const QString &date,
                               std::initializer_list<ValueMap::Entry> extra = {})
{
    return with(fields({{QStringLiteral("tokenNumber"), tokenNumber},
                        {QStringLiteral("status"), QStringLiteral("waiting")},
                        {QStringLiteral("businessId"), businessId},
                        {QStringLiteral("queueDate"), date},
                        {QStringLiteral("queueId"), businessId + u'_' + date},
                        {QStringLiteral("customerName"), QStringLiteral("Ravi")},
                        {QStringLiteral("customerPhone"), QStringLiteral("9812345678")},
                        {QStringLiteral("category"), QStringLiteral("Clinic")},
                        {QStringLiteral("billing"), consultationBilling(25000)},
                        {QStringLiteral("isFollowUp"), false},
                        {QStringLiteral("bookedByCustomer"), true},
                        {QStringLiteral("customerUid"), QStringLiteral("customer-7")},
                        {QStringLiteral("bookingSource"), QStringLiteral("online")},
                        {QStringLiteral("consultationFeeFinalized"), true},
                        {QStringLiteral("paymentStatus"), QStringLiteral("paid")}}),
                extra);
}

} // namespace parvelo::test
