#pragma once

// The documents of a payment ledger and of the token it collects for, as the back end writes
// them: one builder each for the ledger's tests on both sides.

#include "models/payments/payment_ledger.h"
#include "models/payments/payment_totals.h"
#include "support/document_builders.h"

#include <QString>

#include <initializer_list>

namespace parvelo::test {

/// A token's frozen bill: a consultation fee, or with test lines of {name, rupees} a test bill
/// (which carries no consultation fee).
inline Value consultationBilling(qint64 consultationPaise,
                                 std::initializer_list<std::pair<const char *, qint64>> tests = {})
{
    ValueList lines;
    qint64 diagnosticPaise = 0;
    for (const auto &[name, rupees] : tests) {
        lines.push_back(fields({{QStringLiteral("testName"), QString::fromUtf8(name)},
                                {QStringLiteral("price"), rupees}}));
        diagnosticPaise += rupees * 100;
    }
    return fields({{QStringLiteral("version"), 1},
                   {QStringLiteral("currency"), QStringLiteral("INR")},
                   {QStringLiteral("kind"),
                    lines.empty() ? QStringLiteral("consultation") : QStringLiteral("diagnostic")},
                   {QStringLiteral("baseConsultationPaise"), consultationPaise},
                   {QStringLiteral("consultationPaise"), consultationPaise},
                   {QStringLiteral("diagnosticPaise"), diagnosticPaise},
                   {QStringLiteral("totalPaise"), consultationPaise + diagnosticPaise},
                   {QStringLiteral("isFollowUp"), false},
                   {QStringLiteral("followUpDays"), 0},
                   {QStringLiteral("tests"), Value(std::move(lines))}});
}

/// daily_queues/{queueId} of `businessId`.
inline Value paymentQueue(const QString &businessId,
                          const QString &date = QStringLiteral("2026-03-12"))
{
    return fields({{QStringLiteral("businessId"), businessId},
                   {QStringLiteral("date"), date},
                   {QStringLiteral("status"), QStringLiteral("active")}});
}

/// A walk-in token with a bill of `consultationPaise`.
inline Value paymentToken(const QString &businessId, qint64 tokenNumber, qint64 consultationPaise,
                          std::initializer_list<ValueMap::Entry> extra = {})
{
    return with(fields({{QStringLiteral("businessId"), businessId},
                        {QStringLiteral("tokenNumber"), tokenNumber},
                        {QStringLiteral("status"), QStringLiteral("waiting")},
                        {QStringLiteral("customerName"), QStringLiteral("Ravi Kumar")},
                        {QStringLiteral("customerPhone"), QStringLiteral("9812345678")},
                        {QStringLiteral("category"), QStringLiteral("Clinic")},
                        {QStringLiteral("billing"), consultationBilling(consultationPaise)}}),
                extra);
}

/// The account document of `target` holding `totals`.
inline Value ledgerAccount(const PaymentTarget &target, const PaymentTotals &totals)
{
    ValueMap map = target.fields();
    map.insert(QStringLiteral("schemaVersion"), 1);
    for (const auto &[key, value] : totals.fields())
        map.insert(key, value);
    return Value(std::move(map));
}

/// One entry of `target`'s account as the back end records it.
inline Value ledgerEntry(const PaymentTarget &target, const char *operation, const char *method,
                         qint64 amountPaise, std::initializer_list<ValueMap::Entry> extra = {})
{
    ValueMap map {{QStringLiteral("schemaVersion"), 1},
                  {QStringLiteral("createdAt"), Timestamp::fromMicros(1'773'290'000'000'000)},
                  {QStringLiteral("operation"), QString::fromUtf8(operation)},
                  {QStringLiteral("method"), QString::fromUtf8(method)},
                  {QStringLiteral("amountPaise"), amountPaise},
                  {QStringLiteral("accountId"), target.accountId()}};
    for (const auto &[key, value] : target.fields())
        map.insert(key, value);
    map.insert(QStringLiteral("patientName"), QStringLiteral("Ravi Kumar"));
    map.insert(QStringLiteral("billId"), target.sourceId());
    map.insert(QStringLiteral("sourceAmountPaise"), 15000);
    map.insert(QStringLiteral("reference"), QString());
    map.insert(QStringLiteral("refundOf"), QString());
    map.insert(QStringLiteral("note"), QString());
    map.insert(QStringLiteral("actorUid"), QStringLiteral("owner-1"));
    return with(Value(std::move(map)), extra);
}

} // namespace parvelo::test
