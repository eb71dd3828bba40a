#include "services/consultation/prescription_print.h"

#include "models/accounts/user_schema.h"
#include "models/booking/patient_schema.h"
#include "models/queue/queue_logic.h"
#include "models/queue/token_schema.h"
#include "platform/async/attempt.h"
#include "platform/async/completion.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <QStringList>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// A field read as text: null is "not given". Staff tools and older clients stored vitals and
// ages as numbers; those print as their decimal text, as on the combined receipt, instead of
// keeping the whole prescription from printing.
std::optional<QString> textOf(const Value &holder, QStringView key)
{
    const Value &value = holder[key];
    if (value.isNull())
        return std::nullopt;
    if (value.isText() || value.isNumber())
        return slipValueText(value);
    throw FormatError(u"The saved visit holds a %1 in \"%2\" where a text belongs."_s.arg(
        value.typeName(), key.toString()));
}

// A registration number is printed only when it is text; the key's mere presence still means
// the token decided, so the profile is not asked.
std::optional<QString> registrationOf(const Value &value)
{
    if (!value.isText())
        return std::nullopt;
    return value.text().trimmed();
}

QStringList medicinesOf(const Value &token)
{
    const Value &stored = token[u"prescribedMedicines"];
    if (stored.isNull())
        return {};
    if (!stored.isList())
        throw FormatError(u"The saved prescription's medicines are not a list of texts."_s);
    QStringList lines;
    lines.reserve(qsizetype(stored.list().size()));
    for (const Value &line : stored.list()) {
        if (!line.isText())
            throw FormatError(u"The saved prescription's medicines are not a list of texts."_s);
        lines.append(line.text());
    }
    return lines;
}

QString entryTypeOf(const Value &token)
{
    if (tokenIsEmergency(token))
        return u"EMERGENCY ENTRY"_s;
    if (tokenIsVip(token))
        return u"VIP ENTRY"_s;
    if (token[u"isFollowUp"].isTrue())
        return u"FREE FOLLOW-UP"_s;
    return u"WALK-IN ENTRY"_s;
}

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

QCoro::Task<std::optional<Value>> readProfile(DocumentReference profile)
{
    auto reading = profile.get(Source::Server);
    const DocumentSnapshot snapshot = co_await reading;
    co_return snapshot.exists() ? std::optional(snapshot.data()) : std::nullopt;
}

QCoro::Task<std::optional<Value>> readProfileWithin(std::reference_wrapper<Firestore> firestore,
                                                    std::reference_wrapper<TimerFactory> timers,
                                                    QString businessId,
                                                    std::chrono::milliseconds limit)
{
    // The id names a document path: one of another shape is never read.
    if (!PatientSchema::isValidPathId(businessId))
        throw StateError(UserSchema::profileMissingMessage);
    // The read runs on after the limit; only its answer is no longer waited for.
    const auto read = share(readProfile(firestore.get().doc(UserSchema::path(businessId))));
    auto waiting = read.waitFor(timers, limit);
    const bool answered = co_await waiting;
    if (!answered)
        throw StateError(u"The clinic profile did not load in time."_s);
    const std::optional<std::optional<Value>> data = co_await read;
    co_return data ? *data : std::nullopt;
}

} // namespace

PrescriptionProfileLoader serverClinicProfileLoader(Firestore &firestore, TimerFactory &timers,
                                                    QString businessId,
                                                    std::chrono::milliseconds limit)
{
    return [&firestore, &timers, businessId = std::move(businessId), limit] {
        return readProfileWithin(firestore, timers, businessId, limit);
    };
}

QCoro::Task<TokenPrintDocument> preparePrescriptionPrint(PrescriptionProfileLoader loadProfile,
                                                         QString businessId, QString queueId,
                                                         Value token)
{
    const QStringList medicines = medicinesOf(token);
    const std::optional<qint64> tokenNumber = tokenNumberOf(token);
    if (!tokenNumber)
        throw StateError(u"The saved token number is invalid."_s);

    std::optional<QString> date = textOf(token, u"queueDate");
    if (!date) {
        date = QueueSchema::dateKeyOf(queueId, businessId);
        if (!date)
            throw StateError(u"The queue does not belong to this clinic."_s);
    }

    std::optional<QString> businessName = textOf(token, u"businessName");
    std::optional<QString> ownerName = textOf(token, u"ownerName");
    std::optional<QString> degree = textOf(token, u"doctorDegree");
    const bool hasRegistration = token.contains(u"doctorRegistrationNumber");
    std::optional<QString> registration = registrationOf(token[u"doctorRegistrationNumber"]);
    const Value &billing = token[u"billing"];
    const bool hasValidity = billing.isMap() && !billing[u"followUpDays"].isNull();
    std::optional<int> validity
        = billing.isMap() ? prescriptionValidityDaysOf(billing[u"followUpDays"]) : std::nullopt;

    if (!businessName || !ownerName || blank(degree) || !hasValidity || !hasRegistration) {
        const bool namesNeeded = !businessName || !ownerName;
        auto loading = attempt(loadProfile);
        const Outcome<std::optional<Value>> loaded = co_await loading;
        // Without a name the page has no header worth printing; the rest may stay empty.
        if (!loaded && namesNeeded)
            std::rethrow_exception(loaded.error());
        const Value data = loaded && loaded.value() ? *loaded.value() : Value();
        if (!businessName)
            businessName = textOf(data, u"businessName").value_or(u"Clinic"_s);
        if (!ownerName)
            ownerName = textOf(data, u"name").value_or(u"Doctor"_s);
        if (blank(degree))
            degree = textOf(data, u"doctorDegree");
        if (!hasRegistration)
            registration = registrationOf(data[u"doctorRegistrationNumber"]);
        if (!hasValidity)
            validity = prescriptionValidityDaysOf(data[u"followUpDays"]);
    }

    const auto text = [&token](QStringView key) { return textOf(token, key); };
    co_return TokenPrintDocument({
        .businessName = *businessName,
        .ownerName = *ownerName,
        .customerName = text(u"customerName").value_or(u"Unknown"_s),
        .phone = text(u"customerPhone").value_or(QString()),
        .category = entryTypeOf(token),
        .date = *date,
        .tokenNumber = *tokenNumber,
        .isPrescription = true,
        .prescriptionValidityDays = validity ? Value(*validity) : Value(),
        .doctorDegree = degree,
        .doctorRegistrationNumber = registration,
        .age = text(u"age"),
        .gender = text(u"gender"),
        .weight = text(u"weight"),
        .bp = text(u"bp"),
        .address = text(u"address"),
        .pulse = text(u"pulse"),
        .spo2 = text(u"spo2"),
        .bloodSugar = text(u"bloodSugar"),
        .rbs = text(u"rbs"),
        .medicines = medicines,
    });
}

} // namespace parvelo
