#pragma once

// The documents that many tests seed: one builder each, so a change to a document's shape is
// made once. Tests that need something else start from these and change it with `with()`.

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <concepts>
#include <initializer_list>

namespace parvelo::test {

template<typename Document>
concept DocumentData = std::same_as<Document, Value> || std::same_as<Document, ValueMap>;

/// A map document from its entries.
inline Value fields(std::initializer_list<ValueMap::Entry> entries)
{
    return Value(ValueMap(entries));
}

/// A text value from UTF-8, for tables written with plain string literals.
inline Value text(const char *utf8)
{
    return Value(QString::fromUtf8(utf8));
}

/// A copy of `document` with `changes` set: existing keys keep their place, new ones follow.
template<DocumentData Document>
Document with(const Document &document, std::initializer_list<ValueMap::Entry> changes)
{
    ValueMap map;
    if constexpr (std::same_as<Document, Value>)
        map = document.map();
    else
        map = document;
    for (const auto &[key, value] : changes)
        map.insert(key, value);
    return Document(std::move(map));
}

/// A copy of `document` without `key`.
template<DocumentData Document>
Document without(const Document &document, QStringView key)
{
    ValueMap map;
    if constexpr (std::same_as<Document, Value>)
        map = document.map();
    else
        map = document;
    map.remove(key);
    return Document(std::move(map));
}

/// users/{uid} of an owner whom business access lets in.
inline ValueMap activeOwner()
{
    return {{QStringLiteral("role"), QStringLiteral("owner")},
            {QStringLiteral("status"), QStringLiteral("active")}};
}

/// users/{uid} of an active staff member of `businessId`.
inline ValueMap activeStaff(const QString &businessId)
{
    return {{QStringLiteral("role"), QStringLiteral("staff")},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("businessId"), businessId}};
}

/// The owner's grant to one staff phone, at staffGrantPath().
inline ValueMap staffGrant(const QString &businessId, const QString &phone, bool enabled = true,
                           bool canControlQueue = true)
{
    return {{QStringLiteral("enabled"), enabled},
            {QStringLiteral("businessId"), businessId},
            {QStringLiteral("phoneE164"), phone},
            {QStringLiteral("canControlQueue"), canControlQueue}};
}

inline QString staffGrantPath(const QString &businessId, const QString &phone)
{
    return QStringLiteral("tenant_staff/") + businessId + QStringLiteral("__") + phone;
}

/// Where the staff member's side of the membership (business_staff/{phone}) lives.
inline QString staffAssignmentPath(const QString &phone)
{
    return QStringLiteral("business_staff/") + phone;
}

/// An owner's profile of a clinic that charges a consultation fee.
inline ValueMap clinicOwnerProfile()
{
    return {{QStringLiteral("role"), QStringLiteral("owner")},
            {QStringLiteral("status"), QStringLiteral("active")},
            {QStringLiteral("category"), QStringLiteral("Clinic")},
            {QStringLiteral("businessName"), QStringLiteral("Sehat Clinic")},
            {QStringLiteral("name"), QStringLiteral("Dr. Asha Verma")},
            {QStringLiteral("consultationFee"), 250},
            {QStringLiteral("followUpDays"), 5}};
}

/// The business's record of one patient, as issuing a token reads it.
inline ValueMap patientRecord(const QString &businessId, const QString &patientId)
{
    return {{QStringLiteral("schemaVersion"), 1},
            {QStringLiteral("businessId"), businessId},
            {QStringLiteral("patientId"), patientId},
            {QStringLiteral("name"), QStringLiteral("Ravi Kumar")},
            {QStringLiteral("phone"), QStringLiteral("9812345678")},
            {QStringLiteral("age"), QStringLiteral("34")},
            {QStringLiteral("gender"), QStringLiteral("Male")},
            {QStringLiteral("address"), QStringLiteral("Ward 5, Bassi")}};
}

/// The counter's token request for that patient, matching patientRecord().
inline ValueMap patientTokenData(const QString &patientId)
{
    return {{QStringLiteral("patientId"), patientId},
            {QStringLiteral("customerName"), QStringLiteral("Ravi Kumar")},
            {QStringLiteral("customerPhone"), QStringLiteral("9812345678")},
            {QStringLiteral("age"), QStringLiteral("34")},
            {QStringLiteral("gender"), QStringLiteral("Male")},
            {QStringLiteral("address"), QStringLiteral("Ward 5, Bassi")}};
}

} // namespace parvelo::test
