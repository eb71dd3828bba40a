/*
 * Turns the back end's answer about one booking into a checked record for the patient.
 * CustomerBookingDetails::fromResponse() first matches the answer's identity to the receipt, then
 * reads the parts in a fixed order through small readers that throw FormatError on a value they do
 * not accept. Payment maps, for the visit and for the latest test order, go through
 * CustomerPaymentDetails::fromMap(), which recomputes the account's figures and compares them with
 * the ones sent. CustomerPaymentDetails::lines() later chooses what the patient reads from that
 * result.
 */
#include "models/customer/customer_booking_details.h"

#include "models/billing/billing.h"
#include "models/payments/payment_ledger.h"
#include "platform/errors.h"

#include <initializer_list>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace booking_details_reading {
namespace {

const QString kInvalidDetails = u"Invalid booking details."_s;
const QString kDetailsMismatch = u"Booking details do not match this visit."_s;
const QString kInvalidPrescription = u"Invalid prescription."_s;
const QString kInvalidState = u"Invalid booking detail state."_s;
const QString kInvalidText = u"Invalid booking text."_s;
const QString kInvalidDate = u"Invalid booking detail date."_s;
const QString kInvalidTestList = u"Invalid test list."_s;
const QString kInvalidPayment = u"Invalid payment details."_s;
const QString kUnverifiedAmount = u"Unverified billed amount."_s;
const QString kTotalsMismatch = u"Payment totals do not match."_s;

const QString kRefundReview = u"refund_review"_s;
const QString kRefundReviewLine = u"ऑनलाइन भुगतान का आंशिक रिफंड जाँच में है। दोबारा भुगतान करने से "
                                  u"पहले सहायता से संपर्क करें।"_s;
const QString kInitialFee = u"प्रारंभिक शुल्क: ₹ "_s;
const QString kFinalFeeLater
    = u"क्लिनिक पर मरीज की पहचान और मुफ्त फॉलो-अप की जाँच के बाद अंतिम शुल्क तय होगा।"_s;
const QString kBilled = u"BILLED: Rs. "_s;
const QString kContactClinic = u"भुगतान की पुष्टि के लिए क्लिनिक से संपर्क करें।"_s;
const QString kCollectionClosed = u"PAYMENT COLLECTION CLOSED"_s;

// The summary is built through the ledger's own reading of an account, for an account whose
// ids the patient never sees; only its money matters.
const QString kPatientView = u"patient-view"_s;

const QString kSaved = u"saved"_s;
const std::initializer_list<QStringView> kPrescriptionStates
    = {u"not_saved", u"saved", u"unavailable", u"not_applicable"};
const std::initializer_list<QStringView> kTestsStates
    = {u"none", u"available", u"unavailable", u"not_applicable"};

// A missing part reads as null and so is refused here, which makes each map read this way a
// required one. The result is a reference, so `value` has to outlive it.
const ValueMap &_map(const Value &value)
{
    if (!value.isMap())
        throw FormatError(kInvalidDetails);
    return value.map();
}

// The limit counts UTF-16 units before trimming: 12,000 pass, 12,001 are refused even if the
// excess is only spaces. Null gives an empty text, so an absent field is not an error.
QString _text(const Value &value)
{
    if (value.isNull())
        return {};
    if (!value.isText() || value.text().size() > CustomerBookingDetails::textLimit)
        throw FormatError(kInvalidText);
    return value.text().trimmed();
}

// The match is exact and case-sensitive, without trimming. Unlike in _text(), null is refused, so
// a state has to be present.
QString _state(const Value &value, std::initializer_list<QStringView> allowed)
{
    if (value.isText()) {
        for (QStringView state : allowed) {
            if (value.text() == state)
                return value.text();
        }
    }
    throw FormatError(kInvalidState);
}

std::optional<QDateTime> _date(const Value &value)
{
    // Only null and the empty text mean no date; a text of spaces goes on to the parser and is
    // refused.
    if (value.isNull() || (value.isText() && value.text().isEmpty()))
        return std::nullopt;
    if (!value.isText())
        throw FormatError(kInvalidDate);
    // A zone designator is kept; a text without one is the computer's local time.
    const QDateTime parsed = QDateTime::fromString(value.text(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        throw FormatError(kInvalidDate);
    return parsed;
}

/// An amount in paise: an integer from 0 to the largest amount, else the ledger's text.
qint64 paiseOf(const Value &value)
{
    const std::optional<qint64> paise = value.toInt();
    // The upper bound also keeps later differences of two amounts well inside qint64.
    if (!paise || *paise < 0 || *paise > CustomerBookingDetails::maxPaise)
        throw FormatError(PaymentText::badAmount);
    return *paise;
}

/// Absent and null read as 0.
qint64 optionalPaiseOf(const Value &value)
{
    return value.isNull() ? 0 : paiseOf(value);
}

// Null is refused too, so a booking or order without tests has to send an empty list. One bad
// entry refuses the whole list.
QList<CustomerTestLine> _testLines(const Value &value)
{
    if (!value.isList() || qsizetype(value.list().size()) > CustomerBookingDetails::testLimit)
        throw FormatError(kInvalidTestList);
    QList<CustomerTestLine> lines;
    lines.reserve(qsizetype(value.list().size()));
    for (const Value &entry : value.list()) {
        const ValueMap &test = _map(entry);
        CustomerTestLine line;
        line.testName = _text(test.value(u"testName"));
        // None and 0 stay distinct: only a null price is left unset.
        const Value &price = test.value(u"pricePaise");
        if (!price.isNull())
            line.pricePaise = paiseOf(price);
        // Anything but a literal false counts as available, including a missing key.
        line.availableAtClinic = test.value(u"clinicAvailable") != Value(false);
        lines.append(std::move(line));
    }
    return lines;
}

bool agrees(const Value &answered, std::optional<qint64> computed)
{
    // Without this case, an answer of the wrong type would read as none and pass as equal to an
    // absent figure.
    if (!computed)
        return answered.isNull();
    return answered.toInt() == computed;
}

} // namespace
} // namespace booking_details_reading

namespace reading = booking_details_reading;

CustomerPaymentDetails CustomerPaymentDetails::fromMap(const Value &value)
{
    const ValueMap &map = reading::_map(value);
    const std::optional<bool> hasBillTotal = map.value(u"hasBillTotal").toBool();
    const std::optional<bool> verified = map.value(u"verified").toBool();
    const std::optional<bool> canCollect = map.value(u"canCollect").toBool();
    // A missing or non-boolean flag is refused instead of being taken as false, because the reads
    // below branch on these flags.
    if (!hasBillTotal || !verified || !canCollect)
        throw FormatError(reading::kInvalidPayment);

    CustomerPaymentDetails details;
    details.canCollect = *canCollect;
    // When the bill total is not known, an amountPaise in the map is ignored.
    if (*hasBillTotal)
        details.amountPaise = reading::paiseOf(map.value(u"amountPaise"));

    if (*verified) {
        const std::optional<qint64> revision = map.value(u"revision").toInt();
        // A verified account needs a known bill, so verified together with a false hasBillTotal
        // ends here.
        if (!details.amountPaise || !revision)
            throw FormatError(reading::kUnverifiedAmount);
        PaymentTotals totals;
        totals.revision = *revision;
        totals.receivedPaise = reading::paiseOf(map.value(u"receivedPaise"));
        totals.refundedPaise = reading::paiseOf(map.value(u"refundedPaise"));
        totals.cashReceivedPaise = reading::paiseOf(map.value(u"cashReceivedPaise"));
        totals.cashRefundedPaise = reading::paiseOf(map.value(u"cashRefundedPaise"));
        totals.upiReceivedPaise = reading::paiseOf(map.value(u"upiReceivedPaise"));
        totals.upiRefundedPaise = reading::paiseOf(map.value(u"upiRefundedPaise"));
        // The online pair may be missing and then counts as 0, while the six figures above have to
        // be there.
        totals.onlineReceivedPaise = reading::optionalPaiseOf(map.value(u"onlineReceivedPaise"));
        totals.onlineRefundedPaise = reading::optionalPaiseOf(map.value(u"onlineRefundedPaise"));

        const PaymentAccountView view(
            PaymentTarget::consultation(reading::kPatientView, reading::kPatientView, u"1"_s),
            reading::kPatientView, QString(), *details.amountPaise, totals,
            map.value(u"legacyPaid").isTrue(), *canCollect, false, std::nullopt);
        const TokenPaymentSummary summary = TokenPaymentSummary::fromAccount(view);

        // The back end's figures must be the ones the patient's own slip lines would give.
        const std::optional<PaymentTotals> &known = summary.totals();
        // totals() is tested first because the net figure dereferences it. With 50000 received and
        // 10000 refunded, netPaise has to be 40000. Where the summary gives no balance or credit,
        // the answer's figure has to be null.
        if (!known
            || !reading::agrees(map.value(u"netPaise"), known->receivedPaise - known->refundedPaise)
            || !reading::agrees(map.value(u"balancePaise"), summary.balancePaise())
            || !reading::agrees(map.value(u"creditPaise"), summary.creditPaise()))
            throw FormatError(reading::kTotalsMismatch);
        // Set only after the figures agree, so lines() can use a summary without checking it
        // again.
        details.summary = summary;
    }

    details.needsFeeFinalization = map.value(u"needsFeeFinalization").isTrue();
    details.onlinePaymentStatus = reading::_text(map.value(u"onlinePaymentStatus"));
    return details;
}

QStringList CustomerPaymentDetails::lines() const
{
    // This outranks even a verified summary: the notice replaces the slip lines and does not join
    // them.
    if (onlinePaymentStatus == reading::kRefundReview)
        return {reading::kRefundReviewLine};
    // Tested before the summary, so verified slip lines stay hidden while the final fee is still
    // open.
    if (needsFeeFinalization) {
        QStringList lines;
        if (amountPaise)
            lines.append(reading::kInitialFee + paymentMoney(*amountPaise));
        lines.append(reading::kFinalFeeLater);
        return lines;
    }
    if (summary)
        return summary->receiptLines();
    // With a known but unverified bill and collection closed, the patient sees three lines: the
    // bill, the advice to contact the clinic and the closed notice.
    QStringList lines;
    if (amountPaise)
        lines.append(reading::kBilled + paymentMoney(*amountPaise));
    lines.append(reading::kContactClinic);
    if (!canCollect)
        lines.append(reading::kCollectionClosed);
    return lines;
}

// A fault anywhere in the order throws, and since fromResponse() does not catch it, the whole
// booking answer is refused with it.
CustomerDiagnosticDetails CustomerDiagnosticDetails::fromMap(const Value &value)
{
    const ValueMap &map = reading::_map(value);
    CustomerDiagnosticDetails details;
    details.status = reading::_text(map.value(u"status"));
    details.instructions = reading::_text(map.value(u"instructions"));
    details.createdAt = reading::_date(map.value(u"createdAt"));
    details.returnedAt = reading::_date(map.value(u"returnedAt"));
    details.tests = reading::_testLines(map.value(u"tests"));
    details.billSaved = map.value(u"billSaved").isTrue();
    // An order without a payment is accepted, but one that is present has to pass all of the
    // payment checks.
    if (const Value &payment = map.value(u"payment"); !payment.isNull())
        details.payment = CustomerPaymentDetails::fromMap(payment);
    return details;
}

CustomerBookingDetails CustomerBookingDetails::fromResponse(const CustomerBookingReceipt &receipt,
                                                            const Value &answer)
{
    const ValueMap &identity = reading::_map(answer[u"identity"]);
    // The token number is matched twice, as text and as a number: token 7 has to appear as "7" in
    // tokenId and as 7 in tokenNumber.
    const bool matches = receipt.valid() && answer[u"schemaVersion"] == Value(1)
        && identity.value(u"queueId") == Value(receipt.queueId())
        && identity.value(u"tokenId") == Value(QString::number(receipt.tokenNumber()))
        && identity.value(u"businessId") == Value(receipt.businessId())
        && identity.value(u"queueDate") == Value(receipt.dateKey())
        && identity.value(u"tokenNumber") == Value(receipt.tokenNumber());
    if (!matches)
        throw FormatError(reading::kDetailsMismatch);

    const ValueMap &business = reading::_map(answer[u"business"]);
    const ValueMap &patient = reading::_map(answer[u"patient"]);
    const ValueMap &prescription = reading::_map(answer[u"prescription"]);
    const ValueMap &tests = reading::_map(answer[u"tests"]);

    const Value &medicines = prescription.value(u"medicines");
    // The list has to be there in each state, although its entries are read only for a saved
    // prescription.
    if (!medicines.isList() || qsizetype(medicines.list().size()) > medicineLimit)
        throw FormatError(reading::kInvalidPrescription);
    const QString prescriptionState
        = reading::_state(prescription.value(u"state"), reading::kPrescriptionStates);

    // Read in the order the answer is checked; the record is built only once all of it passed.
    QString texts[12];
    // The position of each source decides its field: texts[0] to texts[11] are moved out by index
    // at the end, so a source added or reordered here needs the same change there and, if added,
    // in both array sizes.
    const std::pair<const ValueMap *, QStringView> textSources[12] = {
        {&business, u"name"},       {&business, u"ownerName"},
        {&business, u"degree"},     {&business, u"registrationNumber"},
        {&business, u"category"},   {&patient, u"name"},
        {&patient, u"phone"},       {&patient, u"age"},
        {&patient, u"gender"},      {&patient, u"address"},
        {&answer.map(), u"status"}, {&answer.map(), u"diagnosticStatus"},
    };
    for (std::size_t i = 0; i < std::size(texts); ++i)
        texts[i] = reading::_text(textSources[i].first->value(textSources[i].second));

    // When several parts are bad, the order of these reads decides which message the caller gets.
    CustomerPaymentDetails payment = CustomerPaymentDetails::fromMap(answer[u"payment"]);
    std::optional<QDateTime> savedAt = reading::_date(prescription.value(u"savedAt"));
    QStringList savedMedicines;
    // In other states the entries are dropped unread, so the record holds no medicines even if the
    // answer sent some.
    if (prescriptionState == reading::kSaved) {
        savedMedicines.reserve(qsizetype(medicines.list().size()));
        for (const Value &medicine : medicines.list())
            savedMedicines.append(reading::_text(medicine));
    }
    QString testsState = reading::_state(tests.value(u"state"), reading::kTestsStates);
    // Booking tests are kept whatever testsState says.
    QList<CustomerTestLine> bookingTests = reading::_testLines(tests.value(u"bookingTests"));
    std::optional<CustomerDiagnosticDetails> latestOrder;
    if (const Value &order = tests.value(u"latestOrder"); !order.isNull())
        latestOrder = CustomerDiagnosticDetails::fromMap(order);

    return CustomerBookingDetails {
        .receipt = receipt,
        .businessName = std::move(texts[0]),
        .ownerName = std::move(texts[1]),
        .degree = std::move(texts[2]),
        .registrationNumber = std::move(texts[3]),
        .category = std::move(texts[4]),
        .patientName = std::move(texts[5]),
        .patientPhone = std::move(texts[6]),
        .age = std::move(texts[7]),
        .gender = std::move(texts[8]),
        .address = std::move(texts[9]),
        .status = std::move(texts[10]),
        .diagnosticStatus = std::move(texts[11]),
        .prescriptionState = prescriptionState,
        .testsState = std::move(testsState),
        .prescriptionSavedAt = std::move(savedAt),
        .payment = std::move(payment),
        .medicines = std::move(savedMedicines),
        .bookingTests = std::move(bookingTests),
        .latestOrder = std::move(latestOrder),
    };
}

} // namespace parvelo
