/*
 * Assembles a new referral document step by step and passes it through the same checks that stored
 * ones go through. The tests, clinic and patient steps each replace their own part of the state,
 * so they can run in any order and be repeated. All three must have run before build(), because
 * the reader refuses an empty test list and missing patient or clinic fields. Some refusals are
 * raised early, in the steps, to give a more specific text; the remaining limits are left to
 * build().
 */
#include "models/diagnostics/diagnostic_referral_builder.h"

#include "models/diagnostics/diagnostic_paths.h"
#include "models/queue/token_document.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"

#include <QHash>
#include <QLocale>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_referral_builder_detail {
namespace {

// The same limit as the reader's, which refuses a larger total as a bill that does not match its
// tests. Checking it here first gives the user the clearer text.
constexpr qint64 kMaxBillPaise = 1'000'000'000;
constexpr qsizetype kMaxRegistrationNumber = 80;

// A stored field as the referral keeps it: a text trimmed, a number in its decimal form.
QString referralText(const Value &value, const QString &fallback = {})
{
    if (value.isText())
        return value.text().trimmed();
    if (value.isInt())
        return QString::number(*value.toInt());
    // The shortest form that reads back as the same number: 62.5 becomes "62.5" and 0.1 stays
    // "0.1", without trailing digits from its binary form.
    if (value.isDouble())
        return QString::number(*value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return fallback;
}

} // namespace
} // namespace parvelo::diagnostic_referral_builder_detail

namespace parvelo {

// Checks the form of both ids before the queue id is parsed, so a malformed id gives an
// ArgumentError and a well-formed id of the wrong clinic or day a StateError. A slash is refused
// because it would split an id into two segments once placed in a path.
QueueDay referralQueueDay(const QString &businessId, const QString &queueId)
{
    for (const QString *id : {&businessId, &queueId}) {
        if (id->isEmpty() || *id != id->trimmed() || id->contains(u'/'))
            throw ArgumentError(DiagnosticReferralText::badId);
    }
    const std::optional<QueueDay> day = QueueDay::ofBusiness(queueId, businessId);
    if (!day)
        throw StateError(DiagnosticReferralText::noClinicDay);
    return *day;
}

namespace referral_builder_ns = diagnostic_referral_builder_detail;

DiagnosticReferralBuilder::DiagnosticReferralBuilder(QString businessId, QString orderId,
                                                     QString queueId, QString dateKey,
                                                     qint64 tokenNumber, qint64 revision,
                                                     QString createdBy)
    : _businessId(std::move(businessId))
    , _orderId(std::move(orderId))
    , _queueId(std::move(queueId))
    , _dateKey(std::move(dateKey))
    , _tokenNumber(tokenNumber)
    , _revision(revision)
    , _createdBy(std::move(createdBy))
{ }

// Matches names without regard to case and stores the catalogue's spelling. With "CBC" at 25000 in
// the catalogue, the names "cbc" and "MRI" give CBC as available at 25000, MRI as unavailable with
// a null price, one bill item and a total of 25000. Too many names, blank names and repeated names
// are not refused here but by the reader in build().
DiagnosticReferralBuilder &
DiagnosticReferralBuilder::tests(const QStringList &names,
                                 const std::vector<DiagnosticCatalogEntry> &catalogue)
{
    // Holds pointers into the caller's catalogue, so it must not outlive this call. If two entries
    // differ only in case, the later one replaces the earlier.
    QHash<QString, const DiagnosticCatalogEntry *> byName;
    for (const DiagnosticCatalogEntry &entry : catalogue)
        byName.insert(entry.testName.toLower(), &entry);
    _tests.clear();
    _billItems.clear();
    _totalPaise = 0;
    for (const QString &name : names) {
        const DiagnosticCatalogEntry *found = byName.value(name.toLower());
        ValueMap test;
        test.insert(u"testName"_s, found ? found->testName : name);
        test.insert(u"clinicAvailable"_s, found != nullptr);
        test.insert(u"pricePaise"_s, found ? Value(found->pricePaise) : Value());
        _tests.emplace_back(std::move(test));
        if (found) {
            // The item must carry the same testName and pricePaise as the test added above, in the
            // same order, or the reader's comparison in build() fails.
            _billItems.push_back(found->toValue());
            _totalPaise += found->pricePaise;
        }
    }
    if (_totalPaise > referral_builder_ns::kMaxBillPaise)
        throw StateError(u"The test bill total is too large."_s);
    return *this;
}

// A missing registration number is accepted and stored as empty text. The check comes before
// _clinic is touched, so a refusal leaves the earlier clinic in place.
DiagnosticReferralBuilder &DiagnosticReferralBuilder::clinic(const ValueMap &ownerProfile)
{
    const Value *registration = ownerProfile.find(u"doctorRegistrationNumber");
    if (registration
        && (!registration->isText()
            || registration->text().size() > referral_builder_ns::kMaxRegistrationNumber))
        throw StateError(u"Review the doctor registration number in the clinic profile "
                         u"(maximum 80 characters)."_s);
    const Value owner(ownerProfile);
    const Value &businessName = owner[u"businessName"];
    _clinic = ValueMap {};
    // The owner's name stands in when businessName is null. A businessName that is present but
    // blank does not fall back and gives an empty clinic name.
    _clinic.insert(u"name"_s,
                   businessName.isNull() ? referral_builder_ns::referralText(owner[u"name"])
                                         : referral_builder_ns::referralText(businessName));
    _clinic.insert(u"doctorName"_s, referral_builder_ns::referralText(owner[u"name"]));
    _clinic.insert(u"doctorDegree"_s, referral_builder_ns::referralText(owner[u"doctorDegree"]));
    _clinic.insert(u"doctorRegistrationNumber"_s,
                   registration ? registration->text().trimmed() : QString());
    _clinic.insert(u"address"_s, referral_builder_ns::referralText(owner[u"address"]));
    _clinic.insert(u"phone"_s, referral_builder_ns::referralText(owner[u"phone"]));
    return *this;
}

// Numbers become text here, so an age stored as 42 is kept as "42", the form the reader demands.
// Length limits are left to build().
DiagnosticReferralBuilder &DiagnosticReferralBuilder::patient(const TokenDocument &token)
{
    _patient = ValueMap {};
    _patient.insert(u"patientId"_s, referral_builder_ns::referralText(token.patientId()));
    _patient.insert(u"name"_s, referral_builder_ns::referralText(token.customerName()));
    _patient.insert(u"phone"_s, referral_builder_ns::referralText(token.customerPhone()));
    _patient.insert(u"age"_s, referral_builder_ns::referralText(token.age()));
    _patient.insert(u"gender"_s, referral_builder_ns::referralText(token.gender()));
    _patient.insert(u"weight"_s, referral_builder_ns::referralText(token.weight()));
    _patient.insert(u"bp"_s, referral_builder_ns::referralText(token.bp()));
    // Tested after trimming, so a name made of blanks counts as missing too. By now _patient has
    // already been replaced.
    if (_patient.value(u"name").text().isEmpty())
        throw StateError(u"The patient name is missing."_s);
    return *this;
}

DiagnosticReferralBuilder &DiagnosticReferralBuilder::instructions(QString instructions)
{
    _instructions = std::move(instructions);
    return *this;
}

// Changes nothing in the builder, so it can be called again.
DiagnosticReferral DiagnosticReferralBuilder::build() const
{
    ValueMap document;
    document.insert(u"schemaVersion"_s, 1);
    document.insert(u"businessId"_s, _businessId);
    document.insert(u"orderId"_s, _orderId);
    document.insert(u"queueId"_s, _queueId);
    // Goes in as the caller gave it: the reader does not check the date.
    document.insert(u"date"_s, _dateKey);
    document.insert(u"tokenNumber"_s, _tokenNumber);
    document.insert(u"diagnosticRevision"_s, _revision);
    document.insert(u"patient"_s, Value(_patient));
    document.insert(u"clinic"_s, Value(_clinic));
    document.insert(u"tests"_s, Value(_tests));
    document.insert(
        u"clinicBill"_s,
        Value(ValueMap {{u"items"_s, Value(_billItems)}, {u"totalPaise"_s, _totalPaise}}));
    document.insert(u"instructions"_s, _instructions);
    document.insert(u"pathologyShared"_s, true);
    // A marker for the store to replace with its own time on writing. Until that time is confirmed
    // the record has no usable createdAt(), which printing requires.
    document.insert(u"createdAt"_s, FieldValue::serverTimestamp());
    document.insert(u"createdBy"_s, _createdBy);
    document.insert(u"status"_s, DiagnosticStatus::awaitingTests);
    // Not returned yet. These two fields and the status are the ones immutableSnapshot() drops.
    document.insert(u"returnedAt"_s, Value());
    document.insert(u"returnedBy"_s, u""_s);
    // The reader's own bounds, so that every referral written is one every screen can read.
    return DiagnosticReferral::fromMap(Value(std::move(document)));
}

} // namespace parvelo
