/*
 * Builds the raw maps that a payment ledger test stores or sends: a day queue, a token carrying
 * its frozen bill, and the payload of a payment against that token. The pieces are tied together
 * by ids and dates that the caller passes, and nothing here checks that they agree. Amounts are in
 * paise throughout.
 */
#pragma once

#include <QString>

#include "platform/value.h"

namespace parvelo::test {

/// A day queue as the dashboard opens it, for the ledger's bill reads.
inline ValueMap openQueue(const QString &businessId, const QString &dateKey, qint64 totalIssued)
{
    // totalIssued is just a number and creates no tokens. openQueue(id, date, 3) describes a queue
    // with three issued and none completed, so a test that needs those tokens must store them
    // itself.
    return {{QStringLiteral("businessId"), businessId},
            {QStringLiteral("date"), dateKey},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("currentToken"), 0},
            {QStringLiteral("totalIssued"), totalIssued},
            {QStringLiteral("completedTokens"), 0}};
}

/// A consultation bill as the back end freezes it on a token: charged, no follow-up window.
inline ValueMap consultationBill(qint64 feePaise, int followUpDays = 0)
{
    // The fee fills the base, charged and total amounts alike, which keeps total = consultation +
    // diagnostic. A fee of 50000 gives 50000 + 0 = 50000 paise.
    return {{QStringLiteral("version"), 1},
            {QStringLiteral("currency"), QStringLiteral("INR")},
            {QStringLiteral("kind"), QStringLiteral("consultation")},
            {QStringLiteral("baseConsultationPaise"), feePaise},
            {QStringLiteral("consultationPaise"), feePaise},
            {QStringLiteral("diagnosticPaise"), 0},
            {QStringLiteral("totalPaise"), feePaise},
            {QStringLiteral("isFollowUp"), false},
            {QStringLiteral("followUpDays"), followUpDays},
            {QStringLiteral("tests"), ValueList {}}};
}

/// A walk-in token of a clinic with a charged consultation bill, not yet paid.
inline ValueMap walkInToken(const QString &businessId, const QString &dateKey, qint64 number,
                            qint64 feePaise)
{
    // queueDate should be the dateKey given to openQueue for the same day. The patient is fixed,
    // so tokens with different numbers still belong to one patientId.
    return {{QStringLiteral("tokenNumber"), number},
            {QStringLiteral("status"), QStringLiteral("waiting")},
            {QStringLiteral("businessId"), businessId},
            {QStringLiteral("queueDate"), dateKey},
            {QStringLiteral("billing"), consultationBill(feePaise)},
            {QStringLiteral("isFollowUp"), false},
            {QStringLiteral("category"), QStringLiteral("Clinic")},
            {QStringLiteral("paymentStatus"), QStringLiteral("unpaid")},
            {QStringLiteral("bookedByCustomer"), false},
            {QStringLiteral("patientId"), QStringLiteral("Patient00000000000001")},
            {QStringLiteral("customerName"), QStringLiteral("Ravi Kumar")},
            {QStringLiteral("customerPhone"), QStringLiteral("9812345678")},
            {QStringLiteral("age"), QStringLiteral("34")},
            {QStringLiteral("gender"), QStringLiteral("Male")}};
}

/// The "recordPayment" payload of a consultation account, keys as the client sends them.
struct ConsultationPayment
{
    // Sent twice, as ownerId and as businessId, so this payload describes a business that owns its
    // own ledger.
    QString businessId;
    QString queueId;
    QString tokenId;
    QString operationId;
    qint64 amountPaise = 0;
    QString method = QStringLiteral("cash");
    QString reference;
    QString note;
    // Left empty for a payment. The scripted back end in payment_ledger_world.h records an entry
    // with any text here as a refund.
    QString refundOf;
    QString expectedBillId;
    // Separate from amountPaise, so a test can pay 20000 against an expected 50000, or send an
    // expectation that does not fit the bill.
    qint64 expectedAmountPaise = 0;

    ValueMap payload() const
    {
        // The token becomes sourceId and its queue parentId. Fields left unset are still sent, as
        // empty strings or zeros, so each key is present in the payload.
        return {{QStringLiteral("ownerId"), businessId},
                {QStringLiteral("kind"), QStringLiteral("consultation")},
                {QStringLiteral("businessId"), businessId},
                {QStringLiteral("sourceId"), tokenId},
                {QStringLiteral("parentId"), queueId},
                {QStringLiteral("operationId"), operationId},
                {QStringLiteral("amountPaise"), amountPaise},
                {QStringLiteral("method"), method},
                {QStringLiteral("reference"), reference},
                {QStringLiteral("note"), note},
                {QStringLiteral("refundOf"), refundOf},
                {QStringLiteral("expectedBillId"), expectedBillId},
                {QStringLiteral("expectedAmountPaise"), expectedAmountPaise}};
    }
};

} // namespace parvelo::test
