#pragma once

#include "models/customer/customer_booking_receipt.h"
#include "models/payments/token_payment_summary.h"
#include "platform/value.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace parvelo {

/// One test of a booking or of a test order, as the clinic shares it with the patient.
struct CustomerTestLine
{
    QString testName;
    /// None when the clinic has not priced it.
    std::optional<qint64> pricePaise;
    /// False only for a test the patient must have done elsewhere.
    bool availableAtClinic = true;

    friend bool operator==(const CustomerTestLine &, const CustomerTestLine &) = default;
};

/// The patient's view of one payment account: the visit's consultation or a test order's bill.
/// A summary is present only when the back end verified the account and its totals agree with
/// the arithmetic done here.
struct CustomerPaymentDetails
{
    /// None unless the bill total is known.
    std::optional<qint64> amountPaise;
    bool canCollect = false;
    std::optional<TokenPaymentSummary> summary;
    bool needsFeeFinalization = false;
    QString onlinePaymentStatus;

    /// A payment map of the answer. Throws FormatError (see CustomerBookingDetails).
    static CustomerPaymentDetails fromMap(const Value &value);

    /// What the patient reads about this payment, first matching rule: a refund under review,
    /// a fee still to be fixed, the verified slip lines, else the bill and "contact the clinic".
    QStringList lines() const;
};

/// The latest test order of the visit.
struct CustomerDiagnosticDetails
{
    QString status;
    QString instructions;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> returnedAt;
    QList<CustomerTestLine> tests;
    /// The order's bill has been saved.
    bool billSaved = false;
    std::optional<CustomerPaymentDetails> payment;

    /// An order map of the answer. Throws FormatError (see CustomerBookingDetails).
    static CustomerDiagnosticDetails fromMap(const Value &value);
};

/// What the clinic shares with the patient about one booking, read from the back end's answer
/// to "getBookingDetails". The reader trusts nothing: every part is type-checked, bounded and
/// matched against the receipt asked about, and one deviation refuses the whole answer.
struct CustomerBookingDetails
{
    /// The receipt that was asked about, never one read from the answer.
    CustomerBookingReceipt receipt;
    QString businessName;
    QString ownerName;
    QString degree;
    QString registrationNumber;
    /// As the business stores it; read with BusinessCategory.
    QString category;
    QString patientName;
    QString patientPhone;
    QString age;
    QString gender;
    QString address;
    QString status;
    QString diagnosticStatus;
    /// "not_saved", "saved", "unavailable" or "not_applicable".
    QString prescriptionState;
    /// "none", "available", "unavailable" or "not_applicable".
    QString testsState;
    std::optional<QDateTime> prescriptionSavedAt;
    CustomerPaymentDetails payment;
    /// Only when the prescription is "saved".
    QStringList medicines;
    QList<CustomerTestLine> bookingTests;
    std::optional<CustomerDiagnosticDetails> latestOrder;

    /// The longest text, list of medicines and list of tests an answer may hold.
    static constexpr qsizetype textLimit = 12000;
    static constexpr qsizetype medicineLimit = 1000;
    static constexpr qsizetype testLimit = 200;
    static constexpr qint64 maxPaise = 999'999'999'999;

    /// The answer's data for `receipt`. Throws FormatError with one of the fixed messages
    /// ("Invalid booking details.", "Booking details do not match this visit.", …); nothing
    /// partial is ever returned.
    static CustomerBookingDetails fromResponse(const CustomerBookingReceipt &receipt,
                                               const Value &answer);
};

} // namespace parvelo
