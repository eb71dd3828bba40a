#pragma once

#include "models/payments/token_payment_summary.h"
#include "models/printing/print_paragraph.h"
#include "platform/value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace parvelo {

/// What a token slip, a combined token and payment slip or a prescription prints, turned into
/// print paragraphs for a roll printer (romanised later) or for A4.
class TokenPrintDocument final
{
public:
    /// The document's fields in their printed order; build it with designated initializers.
    /// The members without an initializer are required: leaving one out is a build error
    /// (missing-field-initializers), so a slip never loses a patient field by omission.
    struct Fields
    {
        QString businessName;
        /// The doctor's or owner's name, under the business name.
        QString ownerName;
        QString customerName;
        /// Printed unchanged.
        QString phone;
        /// The entry type.
        QString category;
        QString date;
        qint64 tokenNumber;
        bool isPrescription = false;
        bool isConsultationReceipt = false;
        std::optional<TokenPaymentSummary> paymentSummary {};
        /// Any stored value, read through prescriptionValidityDaysOf; null when none was stored.
        Value prescriptionValidityDays;
        std::optional<QString> doctorDegree;
        std::optional<QString> doctorRegistrationNumber;
        std::optional<QString> age;
        std::optional<QString> gender;
        std::optional<QString> weight;
        std::optional<QString> bp;
        std::optional<QString> address;
        std::optional<QString> pulse;
        std::optional<QString> spo2;
        std::optional<QString> bloodSugar;
        std::optional<QString> rbs;
        /// Rupee display texts.
        std::optional<QString> fee {};
        std::optional<QString> symptoms {};
        std::optional<QString> totalAmount {};
        /// One prescription line each.
        QStringList medicines {};
        /// Maps of "testName" and "price"; each becomes one printed line.
        ValueList tests {};
    };

    static constexpr qsizetype kMaxMedicineLines = 1000;
    static constexpr qsizetype kMaxTests = 1000;
    /// Counted over the paragraphs' texts, a row by its joined text.
    static constexpr qsizetype kMaxTextLength = 200'000;
    /// The refusal of a slip too large to print, shared with the renderers' page limit.
    static QString tooLargeMessage();

    explicit TokenPrintDocument(Fields fields);

    const QString &businessName() const { return _f.businessName; }
    const QString &ownerName() const { return _f.ownerName; }
    const QString &customerName() const { return _f.customerName; }
    const QString &phone() const { return _f.phone; }
    const QString &category() const { return _f.category; }
    const QString &date() const { return _f.date; }
    qint64 tokenNumber() const { return _f.tokenNumber; }
    bool isPrescription() const { return _f.isPrescription; }
    bool isConsultationReceipt() const { return _f.isConsultationReceipt; }
    const std::optional<TokenPaymentSummary> &paymentSummary() const { return _f.paymentSummary; }
    const Value &prescriptionValidityDays() const { return _f.prescriptionValidityDays; }
    const std::optional<QString> &doctorDegree() const { return _f.doctorDegree; }
    const std::optional<QString> &doctorRegistrationNumber() const
    {
        return _f.doctorRegistrationNumber;
    }
    const std::optional<QString> &age() const { return _f.age; }
    const std::optional<QString> &gender() const { return _f.gender; }
    const std::optional<QString> &weight() const { return _f.weight; }
    const std::optional<QString> &bp() const { return _f.bp; }
    const std::optional<QString> &address() const { return _f.address; }
    const std::optional<QString> &pulse() const { return _f.pulse; }
    const std::optional<QString> &spo2() const { return _f.spo2; }
    const std::optional<QString> &bloodSugar() const { return _f.bloodSugar; }
    const std::optional<QString> &rbs() const { return _f.rbs; }
    const std::optional<QString> &fee() const { return _f.fee; }
    const std::optional<QString> &symptoms() const { return _f.symptoms; }
    const std::optional<QString> &totalAmount() const { return _f.totalAmount; }
    const QStringList &medicines() const { return _f.medicines; }
    /// The printed test lines: name, " - Rs. ", price.
    const QStringList &tests() const { return _tests; }

    /// Some medicine line is not blank.
    bool hasMedicines() const;
    bool showPrescription() const { return _f.isPrescription || hasMedicines(); }
    /// The payment summary's lines for this slip; empty without a summary.
    QStringList paymentReceiptLines() const;

    /// The body, on the roll (thermal) or on A4. Throws PrintDocumentException with
    /// tooLargeMessage() when the slip exceeds the limits above.
    std::vector<PrintParagraph> paragraphs(bool thermal) const;
    /// The foot of the slip, on A4 repeated on every page.
    std::vector<PrintParagraph> footerParagraphs(bool thermal) const;

private:
    Fields _f;
    QStringList _tests;
};

/// A stored prescription validity as whole days from 0 to 36500: an integer, a whole double
/// or a text holding such a number. Anything else gives none.
std::optional<int> prescriptionValidityDaysOf(const Value &value);

} // namespace parvelo
