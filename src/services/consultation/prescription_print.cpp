/*
 * Turns the token map stored with a visit into the document of an A4 prescription. The token is
 * decoded first, and the profile loader is called only when a header value or the validity is
 * missing from it. The loader from serverClinicProfileLoader reads the profile from the server
 * under a time limit. A failed load stops the print only when a name is missing; otherwise the
 * page goes out with those fields left empty.
 */
#include "services/consultation/prescription_print.h"

#include "models/accounts/user_schema.h"
#include "models/booking/patient_schema.h"
#include "models/printing/slip_value_text.h"
#include "models/queue/queue_logic.h"
#include "models/queue/token_document.h"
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

namespace PrintField = TokenSchema::Field;

// A field read as text: null is "not given". Staff tools and older clients stored vitals and
// ages as numbers; those print as their decimal text, as on the combined receipt, instead of
// keeping the whole prescription from printing.
std::optional<QString> fieldText(const Value &value, QStringView key)
{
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
    // A stored " AB12 " gives "AB12", while a stored number gives none instead of its decimal
    // text, unlike fieldText. A text of blanks gives an empty text, not none.
    if (!value.isText())
        return std::nullopt;
    return value.text().trimmed();
}

// Callers may pass a null `holder` when no profile was loaded, so this counts on a null value
// answering a key lookup with null, which fieldText turns into none.
std::optional<QString> textOf(const Value &holder, QStringView key)
{
    return fieldText(holder[key], key);
}

// An absent list prints as no medicines, but one entry that is not text fails the whole print:
// dropping the entry would leave a prescription that looks complete and is not.
QStringList medicinesOf(const TokenDocument &token)
{
    const Value &stored = token.prescribedMedicines();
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

// The order of the tests is the priority, since one token may carry several flags: an emergency
// that is also VIP prints as "EMERGENCY ENTRY", and a VIP on a follow-up as "VIP ENTRY".
QString entryTypeOf(const TokenDocument &token)
{
    if (token.isEmergency())
        return u"EMERGENCY ENTRY"_s;
    if (token.isVip())
        return u"VIP ENTRY"_s;
    if (token.isFollowUp())
        return u"FREE FOLLOW-UP"_s;
    return u"WALK-IN ENTRY"_s;
}

// None, "" and "  " all count as blank. Only the degree is tested this way; a stored name that is
// empty still counts as given and does not cause a profile read.
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

QCoro::Task<std::optional<Value>> readProfile(DocumentReference profile)
{
    // Asks the server itself, so a stale cached profile cannot supply the header. A document that
    // does not exist is an ordinary answer, none, and not an error.
    auto reading = profile.get(Source::Server);
    const DocumentSnapshot snapshot = co_await reading;
    co_return snapshot.exists() ? std::optional(snapshot.data()) : std::nullopt;
}

// The parameters are copied into the coroutine's frame, so the id stays valid after the caller's
// own is gone. The two wrappers copy only references, and what they refer to must live on until
// the read has ended.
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
    // Two levels of optional fold into one here: an empty outer value and a missing document both
    // reach the caller as none.
    co_return data ? *data : std::nullopt;
}

} // namespace

PrescriptionProfileLoader serverClinicProfileLoader(Firestore &firestore, TimerFactory &timers,
                                                    QString businessId,
                                                    std::chrono::milliseconds limit)
{
    // The id is captured by value and copied again into each call, so the loader may be called
    // more than once and may be destroyed while a read is still waiting.
    return [&firestore, &timers, businessId = std::move(businessId), limit] {
        return readProfileWithin(firestore, timers, businessId, limit);
    };
}

QCoro::Task<TokenPrintDocument> preparePrescriptionPrint(PrescriptionProfileLoader loadProfile,
                                                         std::optional<QueueDay> day, Value stored)
{
    // The medicines and the token number are checked before anything is awaited, so a token that
    // fails on them costs no profile read. The patient's details and vitals are decoded only at
    // the end, after any load.
    const TokenDocument token = TokenDocument::fromMap(stored);
    const QStringList medicines = medicinesOf(token);
    const std::optional<qint64> tokenNumber = token.tokenNumber();
    if (!tokenNumber)
        throw StateError(u"The saved token number is invalid."_s);

    // The token's own date wins over the queue's day, even when the two differ. `day` is consulted
    // only when the stored date is null.
    std::optional<QString> date = fieldText(token.queueDate(), PrintField::queueDate);
    if (!date) {
        if (!day)
            throw StateError(u"The queue does not belong to this clinic."_s);
        date = day->key();
    }

    std::optional<QString> businessName = fieldText(token.businessName(), PrintField::businessName);
    std::optional<QString> ownerName = fieldText(token.ownerName(), PrintField::ownerName);
    std::optional<QString> degree = fieldText(token.doctorDegree(), PrintField::doctorDegree);
    const std::optional<Value> storedRegistration = token.doctorRegistrationNumber();
    const bool hasRegistration = storedRegistration.has_value();
    std::optional<QString> registration = registrationOf(storedRegistration.value_or(Value()));
    const Value billing = token.billing().value_or(Value());
    // Presence and usability are kept apart. A `followUpDays` that is stored but yields no
    // validity still counts as present, so the profile is not asked and the page carries a null
    // validity. Only a null value, or billing that is not a map, sends the question to the
    // profile.
    const bool hasValidity = billing.isMap() && !billing[u"followUpDays"].isNull();
    std::optional<int> validity
        = billing.isMap() ? prescriptionValidityDaysOf(billing[u"followUpDays"]) : std::nullopt;

    // One gap is enough to load, but each value is then filled only if it was missing itself. A
    // token that lacks just the degree keeps its own names, registration and validity whatever the
    // profile says now.
    if (!businessName || !ownerName || blank(degree) || !hasValidity || !hasRegistration) {
        const bool namesNeeded = !businessName || !ownerName;
        auto loading = attempt(loadProfile);
        const Outcome<std::optional<Value>> loaded = co_await loading;
        // Without a name the page has no header worth printing; the rest may stay empty.
        if (!loaded && namesNeeded)
            std::rethrow_exception(loaded.error());
        // A failed load that may be tolerated and a missing document both become a null value, so
        // every lookup below gives none. The fallbacks "Clinic" and "Doctor" therefore appear only
        // after a load that succeeded without the name.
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

    // Designated initialisers must follow the order in which the members are declared, so a new
    // field has to go in its declared place. A missing customer name prints as "Unknown" and a
    // missing phone as empty text, while absent vitals stay none.
    co_return TokenPrintDocument({
        .businessName = *businessName,
        .ownerName = *ownerName,
        .customerName
        = fieldText(token.customerName(), PrintField::customerName).value_or(u"Unknown"_s),
        .phone = fieldText(token.customerPhone(), PrintField::customerPhone).value_or(QString()),
        .category = entryTypeOf(token),
        .date = *date,
        .tokenNumber = *tokenNumber,
        .isPrescription = true,
        .prescriptionValidityDays = validity ? Value(*validity) : Value(),
        .doctorDegree = degree,
        .doctorRegistrationNumber = registration,
        .age = fieldText(token.age(), PrintField::age),
        .gender = fieldText(token.gender(), PrintField::gender),
        .weight = fieldText(token.weight(), PrintField::weight),
        .bp = fieldText(token.bp(), PrintField::bp),
        .address = fieldText(token.address(), PrintField::address),
        .pulse = fieldText(token.pulse(), PrintField::pulse),
        .spo2 = fieldText(token.spo2(), PrintField::spo2),
        .bloodSugar = fieldText(token.bloodSugar(), PrintField::bloodSugar),
        .rbs = fieldText(token.rbs(), PrintField::rbs),
        .medicines = medicines,
    });
}

} // namespace parvelo
