/*
 * Checks a counter token request and cuts it down to the fields it may carry. The validators throw
 * on the first failed check and change nothing, while allowedTokenFields() copies values as they
 * stand without checking them. Callers therefore need both steps, with the same visitorBooking in
 * each.
 */
#include "models/queue/counter_token_request.h"

#include "models/accounts/phone_number.h"
#include "platform/errors.h"

#include <QRegularExpression>

#include <array>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

bool isNonBlankText(const Value &value)
{
    return value.isText() && !value.text().trimmed().isEmpty();
}

constexpr std::array<QStringView, 17> kPatientTokenKeys {
    u"patientId", u"customerName", u"customerPhone", u"age",         u"gender",     u"address",
    u"weight",    u"bp",           u"pulse",         u"spo2",        u"bloodSugar", u"rbs",
    u"symptoms",  u"tests",        u"isVip",         u"isEmergency", u"addedBy",
};
constexpr std::array<QStringView, 6> kVisitorTokenKeys {
    u"customerName", u"customerPhone", u"gender", u"address", u"isVip", u"isEmergency",
};

template<std::size_t N>
ValueMap allowedFields(const ValueMap &tokenData, const std::array<QStringView, N> &keys)
{
    ValueMap out;
    for (QStringView key : keys) {
        // Looked up by pointer so that a key stored with null is copied, while an absent key stays
        // absent.
        if (const Value *value = tokenData.find(key))
            out.insert(key.toString(), *value);
    }
    return out;
}

} // namespace

void validateQueueOwnerId(const QString &businessId)
{
    if (businessId.trimmed().isEmpty() || businessId.contains(u'/'))
        throw ArgumentError(u"The business identifier is invalid. Search again."_s);
}

bool isValidIdempotencyKey(QStringView key)
{
    // \A and \z bind the whole key; "$" would also let a trailing newline through.
    static const QRegularExpression pattern(u"\\A[a-zA-Z0-9_-]{16,100}\\z"_s);
    return pattern.match(key).hasMatch();
}

void validateTokenData(const ValueMap &tokenData, bool visitorBooking)
{
    const Value &phone = tokenData.value(u"customerPhone");
    if (!isNonBlankText(tokenData.value(u"customerName")) || !phone.isText()
        || !isValidPhone(phone.text()))
        throw ArgumentError(u"Enter a name and a valid 10-digit mobile number."_s);
    const Value &gender = tokenData.value(u"gender");
    // The match is exact, so "male" or a missing gender is refused.
    if (gender != Value(u"Male") && gender != Value(u"Female") && gender != Value(u"Other"))
        throw ArgumentError(u"Choose the patient gender."_s);
    const Value &address = tokenData.value(u"address");
    // The trimmed length counts: 300 passes and 301 is refused, whatever blanks surround it.
    if (!isNonBlankText(address) || address.text().trimmed().size() > 300)
        throw ArgumentError(u"Enter the patient address within 300 characters."_s);
    // Tested last, so mistakes in the typed fields are reported before the missing patient record.
    if (!visitorBooking && !isNonBlankText(tokenData.value(u"patientId")))
        throw StateError(u"Select or create the patient record before booking."_s);
}

ValueMap allowedTokenFields(const ValueMap &tokenData, bool visitorBooking)
{
    return visitorBooking ? allowedFields(tokenData, kVisitorTokenKeys)
                          : allowedFields(tokenData, kPatientTokenKeys);
}

} // namespace parvelo
