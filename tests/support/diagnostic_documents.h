#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>

namespace parvelo::test {

/// `document` with the field at `path` set to `value`, or removed when `value` is none; maps
/// on the way are created when missing.
inline Value withDiagnosticField(const Value &document, const QStringList &path,
                                 const std::optional<Value> &value)
{
    ValueMap map = document.map();
    const QString &key = path.first();
    if (path.size() == 1) {
        if (value)
            map.insert(key, *value);
        else
            map.remove(key);
    } else {
        map.insert(key, withDiagnosticField(map[key], path.mid(1), value));
    }
    return map;
}

/// One prescribed test; an unavailable one stores a null price.
inline Value diagnosticTest(const QString &name, bool available, qint64 paise = 0)
{
    return ValueMap {{QStringLiteral("testName"), name},
                     {QStringLiteral("clinicAvailable"), available},
                     {QStringLiteral("pricePaise"), available ? Value(paise) : Value()}};
}

/// `document` with these tests and the clinic bill that matches them.
inline Value withDiagnosticTests(const Value &document, const ValueList &tests)
{
    ValueList items;
    qint64 total = 0;
    for (const Value &test : tests) {
        if (!test[u"clinicAvailable"].isTrue())
            continue;
        items.emplace_back(ValueMap {{QStringLiteral("testName"), test[u"testName"]},
                                     {QStringLiteral("pricePaise"), test[u"pricePaise"]}});
        total += test[u"pricePaise"].toInt().value_or(0);
    }
    const Value withTests = withDiagnosticField(document, {QStringLiteral("tests")}, tests);
    return withDiagnosticField(
        withTests, {QStringLiteral("clinicBill")},
        Value(ValueMap {{QStringLiteral("items"), items}, {QStringLiteral("totalPaise"), total}}));
}

/// 2025-03-04 18:45 UTC: 05/03/2025 00:15 in India.
inline Timestamp diagnosticCreatedAt()
{
    return Timestamp::fromMSecs(1741113900000);
}

/// Token 7's first referral in City Clinic's queue of 2025-03-04: CBC and thyroid at the
/// clinic, the lipid profile outside.
inline Value diagnosticReferralDocument()
{
    const Value document = ValueMap {
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("businessId"), "b1"},
        {QStringLiteral("orderId"), "b1_2025-03-04_7_1"},
        {QStringLiteral("queueId"), "b1_2025-03-04"},
        {QStringLiteral("date"), "2025-03-04"},
        {QStringLiteral("tokenNumber"), 7},
        {QStringLiteral("diagnosticRevision"), 1},
        {QStringLiteral("patient"),
         ValueMap {{QStringLiteral("patientId"), "p1"},
                   {QStringLiteral("name"), "Asha Devi"},
                   {QStringLiteral("phone"), "9876543210"},
                   {QStringLiteral("age"), "34"},
                   {QStringLiteral("gender"), "Female"},
                   {QStringLiteral("weight"), "60"},
                   {QStringLiteral("bp"), "120/80"}}},
        {QStringLiteral("clinic"),
         ValueMap {{QStringLiteral("name"), "City Clinic"},
                   {QStringLiteral("doctorName"), "Dr. Meera Rao"},
                   {QStringLiteral("doctorDegree"), "MBBS"},
                   {QStringLiteral("doctorRegistrationNumber"), "UP-12345"},
                   {QStringLiteral("address"), "12 Civil Lines, Kanpur"},
                   {QStringLiteral("phone"), "0512-2345678"}}},
        {QStringLiteral("tests"), ValueList {}},
        {QStringLiteral("clinicBill"), ValueMap {}},
        {QStringLiteral("instructions"), "Fasting 10 hours."},
        {QStringLiteral("pathologyShared"), true},
        {QStringLiteral("createdAt"), diagnosticCreatedAt()},
        {QStringLiteral("createdBy"), "u1"},
        {QStringLiteral("status"), "awaiting_tests"},
        {QStringLiteral("returnedAt"), Value()},
        {QStringLiteral("returnedBy"), ""},
    };
    return withDiagnosticTests(document,
                               {diagnosticTest(QStringLiteral("CBC"), true, 15000),
                                diagnosticTest(QStringLiteral("Lipid Profile"), false),
                                diagnosticTest(QStringLiteral("Thyroid Profile"), true, 45000)});
}

/// The bill of `referral` (a referral document), issued a day later by u2.
inline Value diagnosticBillDocument(const Value &referral = diagnosticReferralDocument())
{
    ValueMap snapshot = referral.map();
    snapshot.remove(u"status");
    snapshot.remove(u"returnedAt");
    snapshot.remove(u"returnedBy");
    return ValueMap {
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("businessId"), referral[u"businessId"]},
        {QStringLiteral("orderId"), referral[u"orderId"]},
        {QStringLiteral("billId"), referral[u"orderId"]},
        {QStringLiteral("orderSnapshot"), snapshot},
        {QStringLiteral("clinicBill"), referral[u"clinicBill"]},
        {QStringLiteral("createdAt"), diagnosticCreatedAt() + std::chrono::hours(24)},
        {QStringLiteral("createdBy"), "u2"},
    };
}

/// The saved clinic test bill of order `orderId` in `businessId`: CBC at 150 rupees for Asha
/// Devi, with a lipid profile sent outside and not billed.
inline Value clinicTestBill(const QString &businessId, const QString &orderId)
{
    Value referral = diagnosticReferralDocument();
    referral = withDiagnosticField(referral, {QStringLiteral("businessId")}, Value(businessId));
    referral = withDiagnosticField(referral, {QStringLiteral("orderId")}, Value(orderId));
    referral = withDiagnosticTests(referral,
                                   {diagnosticTest(QStringLiteral("CBC"), true, 15000),
                                    diagnosticTest(QStringLiteral("Lipid Profile"), false)});
    return diagnosticBillDocument(referral);
}

/// One referral of the counter's day 2025-03-04 in City Clinic: token `token` of patient
/// `name`, created `createdAt` (none: a creation time the server has not confirmed), with the
/// usual tests; `status` none leaves the field out.
inline Value counterReferralDocument(qint64 token, const QString &name,
                                     const std::optional<Timestamp> &createdAt,
                                     const std::optional<QString> &status
                                     = QStringLiteral("awaiting_tests"))
{
    Value document = diagnosticReferralDocument();
    const QString orderId = QStringLiteral("b1_2025-03-04_%1_1").arg(token);
    document = withDiagnosticField(document, {QStringLiteral("orderId")}, Value(orderId));
    document = withDiagnosticField(document, {QStringLiteral("tokenNumber")}, Value(token));
    document = withDiagnosticField(document, {QStringLiteral("patient"), QStringLiteral("name")},
                                   Value(name));
    document = withDiagnosticField(document, {QStringLiteral("createdAt")},
                                   createdAt ? Value(*createdAt) : Value());
    return withDiagnosticField(document, {QStringLiteral("status")},
                               status ? std::optional<Value>(Value(*status)) : std::nullopt);
}

/// The lab bill of `referral` (a referral document) as the back end writes it for lab operator
/// `pathologyUid`: CBC at 250 rupees, the lipid profile free, thyroid at 500, 50 off.
inline Value pathologyBillDocument(const QString &pathologyUid = QStringLiteral("lab1"),
                                   const Value &referral = diagnosticReferralDocument())
{
    ValueMap snapshot = referral.map();
    snapshot.remove(u"status");
    snapshot.remove(u"returnedAt");
    snapshot.remove(u"returnedBy");
    const qint64 prices[] = {25000, 0, 50000};
    ValueList items;
    qint64 subtotal = 0;
    for (std::size_t i = 0; i < referral[u"tests"].list().size(); ++i) {
        const qint64 price = i < std::size(prices) ? prices[i] : 0;
        items.emplace_back(
            ValueMap {{QStringLiteral("testName"), referral[u"tests"].list()[i][u"testName"]},
                      {QStringLiteral("pricePaise"), price}});
        subtotal += price;
    }
    const qint64 discount = std::min<qint64>(5000, subtotal);
    return ValueMap {
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("orderSnapshot"), snapshot},
        {QStringLiteral("items"), items},
        {QStringLiteral("lab"),
         ValueMap {{QStringLiteral("operatorName"), "Ravi Kumar"},
                   {QStringLiteral("labName"), "Sunrise Pathology"},
                   {QStringLiteral("address"), "4 Mall Road, Kanpur"},
                   {QStringLiteral("phoneE164"), "+919812345678"}}},
        {QStringLiteral("createdAt"), diagnosticCreatedAt() + std::chrono::hours(2)},
        {QStringLiteral("pathologyUid"), pathologyUid},
        {QStringLiteral("businessId"), referral[u"businessId"]},
        {QStringLiteral("orderId"), referral[u"orderId"]},
        {QStringLiteral("billId"), referral[u"orderId"]},
        {QStringLiteral("createdBy"), pathologyUid},
        {QStringLiteral("subtotalPaise"), subtotal},
        {QStringLiteral("discountPaise"), discount},
        {QStringLiteral("totalPaise"), subtotal - discount},
        {QStringLiteral("requestId"), "Rq0123456789abcdefgh"},
    };
}

} // namespace parvelo::test
