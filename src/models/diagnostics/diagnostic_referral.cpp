/*
 * Turns a stored referral document into a checked, read-only record. fromMap runs three passes in
 * a fixed order: shape, then the tests with their prices and the clinic's bill, then the lengths
 * of the texts. The first failure leaves as a StateError, so no record comes out of a document
 * that breaks a rule. The later passes index into maps and lists whose types the shape pass has
 * established, which is why it must stay first. The accessors read from the kept document, and the
 * map and list helpers serve both the passes and the accessors.
 */
#include "models/diagnostics/diagnostic_referral.h"

#include "models/diagnostics/diagnostic_paths.h"
#include "platform/errors.h"

#include <QSet>

#include <array>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace diagnostic_records {

ValueMap requireMap(const Value &value)
{
    if (!value.isMap())
        throw StateError(u"The saved test document is invalid."_s);
    return value.map();
}

// Stops at the first element that is not a map. An empty list passes, so a caller that needs at
// least one entry must check that itself, as checkReferralAmounts does.
ValueList requireMaps(const Value &value)
{
    if (!value.isList())
        throw StateError(u"The saved test list is invalid."_s);
    ValueList maps;
    maps.reserve(value.list().size());
    for (const Value &element : value.list())
        maps.emplace_back(requireMap(element));
    return maps;
}

} // namespace diagnostic_records

namespace {

// The price limit and the bill limit are both needed: thirty tests at the highest price would come
// to 3,000,000,000 paise, three times what one bill may total.
constexpr int kMaxReferralTests = 30;
constexpr qsizetype kMaxTestNameLength = 150;
constexpr qint64 kMaxTestPricePaise = 100'000'000;
constexpr qint64 kMaxReferralBillPaise = 1'000'000'000;
// This limit and the next also stand as plain numbers in the messages of checkReferralTexts, which
// must change along with them.
constexpr qsizetype kMaxReferralRegistrationLength = 80;
constexpr qsizetype kMaxReferralInstructionsLength = 1000;

struct ReferralTextLimit
{
    QStringView key;
    qsizetype maximum;
};

// Checked from first to last, so the order decides which message appears when several fields fail.
constexpr std::array kReferralPatientLimits {
    ReferralTextLimit {u"patientId", 256}, ReferralTextLimit {u"name", 160},
    ReferralTextLimit {u"phone", 32},      ReferralTextLimit {u"age", 32},
    ReferralTextLimit {u"gender", 32},     ReferralTextLimit {u"weight", 32},
    ReferralTextLimit {u"bp", 32},
};

// The doctor's registration number is not listed because it may be absent, while a field listed
// here must be present as text. checkReferralTexts handles it separately.
constexpr std::array kReferralClinicLimits {
    ReferralTextLimit {u"name", 160},         ReferralTextLimit {u"doctorName", 160},
    ReferralTextLimit {u"doctorDegree", 120}, ReferralTextLimit {u"address", 500},
    ReferralTextLimit {u"phone", 32},
};

bool referralHasText(const Value &document, QStringView key)
{
    return document[key].isText();
}

bool referralHasInt(const Value &document, QStringView key)
{
    return document[key].isInt();
}

// Leaves date, status and createdAt unchecked, so a referral whose server time is still pending
// can be read, and so can a bill's snapshot that has no status. pathologyShared may be missing,
// but if it is there it must be a boolean.
void checkReferralShape(const Value &document)
{
    const bool valid = document.isMap() && document[u"schemaVersion"] == Value(1)
        && referralHasText(document, u"businessId") && referralHasText(document, u"orderId")
        && referralHasText(document, u"queueId") && referralHasInt(document, u"tokenNumber")
        && referralHasInt(document, u"diagnosticRevision") && document[u"tests"].isList()
        && document[u"patient"].isMap() && document[u"clinic"].isMap()
        && document[u"clinicBill"].isMap()
        && (!document.contains(u"pathologyShared") || document[u"pathologyShared"].isBool());
    if (!valid)
        throw StateError(u"The saved test referral is invalid."_s);
}

[[noreturn]] void failTestPrice()
{
    throw StateError(u"The saved referral test price needs review."_s);
}

// Rebuilds the clinic's bill from the tests and demands that the stored one equals it. With CBC
// available at 25000, MRI unavailable with a null price and Sugar available at 8000, the bill must
// total 33000 and hold CBC and Sugar, in that order.
void checkReferralAmounts(const Value &document)
{
    const ValueList tests = diagnostic_records::requireMaps(document[u"tests"]);
    if (tests.empty() || tests.size() > kMaxReferralTests)
        throw StateError(u"The saved referral has an invalid test list."_s);

    QSet<QString> seenNames;
    ValueList expectedItems;
    qint64 sum = 0;
    for (const Value &test : tests) {
        const Value &name = test[u"testName"];
        if (!name.isText())
            failTestPrice();
        // Blank and repeated names are judged on the trimmed text, the length on the text as
        // stored. "CBC" and " cbc " both fold to "cbc", so the second one is refused.
        const QString trimmed = name.text().trimmed();
        if (trimmed.isEmpty() || name.text().size() > kMaxTestNameLength)
            failTestPrice();
        const QString folded = trimmed.toLower();
        if (seenNames.contains(folded))
            failTestPrice();
        seenNames.insert(folded);
        const std::optional<bool> available = test[u"clinicAvailable"].toBool();
        if (!available)
            failTestPrice();
        const Value &price = test[u"pricePaise"];
        // Zero is a valid price for an available test. An unavailable one must hold null rather
        // than 0, which keeps "not done here" apart from "free".
        if (*available) {
            const std::optional<qint64> paise = price.toInt();
            if (!paise || *paise < 0 || *paise > kMaxTestPricePaise)
                failTestPrice();
            // Cannot overflow: the count and price limits keep the sum at or below 3,000,000,000,
            // so comparing it with the bill limit can wait until after the loop.
            sum += *paise;
            expectedItems.emplace_back(ValueMap {{u"testName"_s, name}, {u"pricePaise"_s, *paise}});
        } else if (!price.isNull()) {
            failTestPrice();
        }
    }

    // Checked in order: the items are read only once the total is right.
    const Value &bill = document[u"clinicBill"];
    bool matches = sum <= kMaxReferralBillPaise && bill[u"totalPaise"] == Value(sum);
    if (matches) {
        const ValueList items = diagnostic_records::requireMaps(bill[u"items"]);
        matches = items.size() == expectedItems.size();
        // The equal sizes keep expectedItems[i] in range. Names are compared as stored, without
        // the trimming and folding used for duplicates.
        for (std::size_t i = 0; matches && i < items.size(); ++i) {
            matches = items[i][u"testName"] == expectedItems[i][u"testName"]
                && items[i][u"pricePaise"] == expectedItems[i][u"pricePaise"];
        }
    }
    if (!matches)
        throw StateError(u"The saved referral bill does not match its tests."_s);
}

// Each listed field must be text within its limit, counted in UTF-16 units and including outer
// blanks. Empty text passes, except for the patient's name, which must hold more than blanks.
template<std::size_t N>
void checkSnapshotTexts(const Value &map, QStringView mapKey,
                        const std::array<ReferralTextLimit, N> &limits)
{
    const ValueMap fields = diagnostic_records::requireMap(map);
    for (const ReferralTextLimit &limit : limits) {
        const Value &value = fields[limit.key];
        const bool blankName = mapKey == u"patient" && limit.key == u"name" && value.isText()
            && value.text().trimmed().isEmpty();
        if (!value.isText() || value.text().size() > limit.maximum || blankName) {
            // The keys go straight into the message: a patient name of 161 characters gives
            // "Review the patient name" with a maximum of 160. Renaming a key therefore changes
            // what the user reads.
            throw StateError(u"Review the "_s + mapKey.toString() + u' ' + limit.key.toString()
                             + u" before saving or printing tests (maximum "_s
                             + QString::number(limit.maximum) + u" characters)."_s);
        }
    }
}

void checkReferralTexts(const Value &document)
{
    checkSnapshotTexts(document[u"patient"], u"patient", kReferralPatientLimits);
    checkSnapshotTexts(document[u"clinic"], u"clinic", kReferralClinicLimits);

    const Value &clinic = document[u"clinic"];
    if (clinic.contains(u"doctorRegistrationNumber")) {
        const Value &number = clinic[u"doctorRegistrationNumber"];
        if (!number.isText() || number.text().size() > kMaxReferralRegistrationLength) {
            throw StateError(u"Review the doctor registration number before saving or printing "
                             u"tests (maximum 80 characters)."_s);
        }
    }

    // Empty instructions pass, but a missing field does not, since it is not text.
    const Value &instructions = document[u"instructions"];
    if (!instructions.isText() || instructions.text().size() > kMaxReferralInstructionsLength)
        throw StateError(u"The test instructions need review (maximum 1000 characters)."_s);
}

} // namespace

DiagnosticReferral::DiagnosticReferral(Value document, Value nextPatient)
    : _document(std::move(document))
    , _nextPatient(std::move(nextPatient))
{ }

// nextPatient is kept as given; none of the checks looks at it.
DiagnosticReferral DiagnosticReferral::fromMap(const Value &document, const Value &nextPatient)
{
    checkReferralShape(document);
    checkReferralAmounts(document);
    checkReferralTexts(document);
    return DiagnosticReferral(document, nextPatient);
}

// The parameters hide the accessors of the same names, hence the explicit this->.
bool DiagnosticReferral::isOf(const QString &businessId, const QString &orderId) const
{
    return field(u"businessId").isText() && this->businessId() == businessId
        && field(u"orderId").isText() && this->orderId() == orderId;
}

// fromMap has already required an integer here, so the 0 is a formal fallback and not a sign of a
// missing token.
qint64 DiagnosticReferral::tokenNumber() const
{
    return _document[u"tokenNumber"].toInt().value_or(0);
}

qint64 DiagnosticReferral::diagnosticRevision() const
{
    return _document[u"diagnosticRevision"].toInt().value_or(0);
}

QString DiagnosticReferral::orderId() const
{
    return _document[u"orderId"].text();
}

QString DiagnosticReferral::businessId() const
{
    return _document[u"businessId"].text();
}

QString DiagnosticReferral::queueId() const
{
    return _document[u"queueId"].text();
}

// Unlike the ids, this field is not checked by fromMap, so callers cannot rely on its form.
QString DiagnosticReferral::date() const
{
    return _document[u"date"].text();
}

QString DiagnosticReferral::status() const
{
    return _document[u"status"].toText().value_or(DiagnosticStatus::awaitingTests.toString());
}

QString DiagnosticReferral::instructions() const
{
    return _document[u"instructions"].text();
}

std::optional<Timestamp> DiagnosticReferral::createdAt() const
{
    return _document[u"createdAt"].toTimestamp();
}

Value DiagnosticReferral::patient() const
{
    return diagnostic_records::requireMap(_document[u"patient"]);
}

Value DiagnosticReferral::clinic() const
{
    return diagnostic_records::requireMap(_document[u"clinic"]);
}

Value DiagnosticReferral::clinicBill() const
{
    return diagnostic_records::requireMap(_document[u"clinicBill"]);
}

ValueList DiagnosticReferral::tests() const
{
    return diagnostic_records::requireMaps(_document[u"tests"]);
}

ValueMap DiagnosticReferral::toMap() const
{
    return _document.map();
}

// fromMap asks for none of the three removed fields, so the snapshot can be read back as a
// referral; its status() then gives the awaiting-tests default. The removal works on a copy and
// leaves this record as it was.
ValueMap DiagnosticReferral::immutableSnapshot() const
{
    ValueMap snapshot = toMap();
    snapshot.remove(u"status");
    snapshot.remove(u"returnedAt");
    snapshot.remove(u"returnedBy");
    return snapshot;
}

} // namespace parvelo
