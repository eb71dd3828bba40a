/*
 * Turns the loaded details of one booking into the widgets of the details page.
 * bookingDetailsCards decides which cards apply, and each card builder gathers a flat list of
 * lines and hands it to bookingDetailsCard, which adds the frame, sign and title. The widgets are
 * made without a parent and get one from the layout that takes them in. Nothing is loaded or
 * remembered here, so changed details mean building the cards again.
 */
#include "ui/customer/details/customer_booking_details_cards.h"

#include "models/billing/billing.h"
#include "models/business/business_category.h"
#include "models/customer/customer_booking_details.h"
#include "models/customer/customer_token_update.h"
#include "models/queue/token_schema.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/flow_layout.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QDateTime>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace booking_details_cards {
namespace {

constexpr int kCardIconSize = 24;
// 5 h 30 min as seconds: 5 * 3600 + 30 * 60 = 19800. India keeps no daylight saving time, so one
// constant serves the whole year.
constexpr qint64 kIndiaOffsetSeconds = 19'800;

const QString kPendingLine = u"The clinic must accept this booking request before you join the "
                             u"queue. Show this reference at the counter."_s;
const QString kPaymentNote = u"क्लिनिक में दर्ज भुगतान का विवरण। किसी सुधार के लिए काउंटर से संपर्क करें।"_s;
// For a prescription that is saved but lists no medicine. kNotSaved covers one that is not saved
// yet, so the patient can tell the two cases apart.
const QString kNoMedicines = u"इस पर्चे में कोई दवाई नहीं लिखी गई है।"_s;
const QString kNotSaved = u"डॉक्टर के पर्चा सेव करने के बाद दवाइयाँ यहाँ दिखेंगी।"_s;
const QString kPrescriptionUnavailable = u"पर्चा अभी उपलब्ध नहीं है। क्लिनिक से संपर्क करें।"_s;
const QString kTestsUnavailable = u"टेस्ट का विवरण अभी उपलब्ध नहीं है। क्लिनिक से संपर्क करें।"_s;
const QString kNoTests = u"इस बुकिंग में अभी कोई टेस्ट दर्ज नहीं है।"_s;
const QString kOutside = u"बाहर करवाएँ"_s;
const QString kNote = u"केवल इस बुकिंग से जुड़ा साझा विवरण दिखाया गया है। नया बदलाव देखने के लिए ऊपर "
                      u"Refresh दबाएँ।"_s;

// Pads with a zero on the left: 7 becomes "07" and 12 stays "12". A longer number is kept whole,
// because rightJustified cuts only when told to.
QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

QLabel *line(const QString &text, const QString &objectName,
             std::optional<ColourRole> tone = std::nullopt)
{
    return wrappedLine(text, objectName, tone);
}

// The default scale stays below the 1.15 of a card's title, so a section heading ranks under the
// title of its card.
QLabel *heading(const QString &text, const QString &objectName, double scale = 1.05)
{
    QLabel *label = wrappedLine(text, objectName);
    setTitleFont(*label, scale);
    return label;
}

QFrame *divider()
{
    auto *rule = new QFrame;
    rule->setObjectName(u"bookingDetailsDivider"_s);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    setTone(rule, ColourRole::Outline);
    return rule;
}

QLabel *chip(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    // A QLabel guesses the format by default and would render text that looks like markup. Plain
    // text shows the characters as they are.
    label->setTextFormat(Qt::PlainText);
    setSurface(label, SurfaceLook::Pill);
    return label;
}

/// One test: its sign and name, and at the right where it is done or what it costs.
QWidget *testRow(const CustomerTestLine &test)
{
    auto *icon = new QLabel;
    icon->setObjectName(u"bookingDetailsTestIcon"_s);
    icon->setPixmap(signPixmap(Sign::Microscope, paletteColour(ColourRole::Accent), 18));
    QLabel *name = line(test.testName, u"bookingDetailsTestName"_s);
    QLabel *price = nullptr;
    // Availability is asked first: a test not done at the clinic reads as outside even if it
    // carries a price. An available test without a price leaves `price` null.
    if (!test.availableAtClinic)
        price = line(kOutside, u"bookingDetailsTestOutside"_s, ColourRole::Attention);
    else if (test.pricePaise)
        price = line(u"Rs. "_s + paymentMoney(*test.pricePaise), u"bookingDetailsTestPrice"_s);
    if (price) {
        // The price stays on one line. The name beside it holds the stretch and wraps, so it gives
        // way when the row is narrow.
        price->setWordWrap(false);
        price->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
    // The row has three items in each case: without a price, a stretch takes the third place,
    // since a null widget must not reach the layout.
    return layout::panel(
        u"bookingDetailsTestRow"_s,
        layout::row(
            {layout::Item(icon).aligned(Qt::AlignTop), layout::Item(name).stretched(1),
             price ? layout::Item(price).aligned(Qt::AlignTop) : layout::Item(layout::stretch())},
            {.spacing = 8, .margins = QMargins()}));
}

void addTestRows(QList<QWidget *> &lines, const QList<CustomerTestLine> &tests)
{
    for (const CustomerTestLine &test : tests)
        lines.append(testRow(test));
}

// The object name comes from the caller because the payment card and the test bill both use these
// lines, each under its own name.
void addPaymentLines(QList<QWidget *> &lines, const CustomerPaymentDetails &payment,
                     const QString &objectName)
{
    for (const QString &text : payment.lines())
        lines.append(line(text, objectName));
}

// Empty text fields are left out instead of leaving blank rows. The chips, the divider and the
// patient heading are always there, so the card keeps its shape even when the answer holds little.
QFrame *visitCard(const CustomerBookingDetails &details)
{
    const Value category(details.category);
    QList<QWidget *> lines;
    if (!details.ownerName.isEmpty()) {
        QLabel *owner = line(details.ownerName, u"bookingDetailsOwner"_s);
        QFont font = owner->font();
        font.setWeight(QFont::DemiBold);
        owner->setFont(font);
        lines.append(owner);
    }
    if (!details.degree.isEmpty())
        lines.append(line(details.degree, u"bookingDetailsDegree"_s, ColourRole::SecondaryText));
    if (!details.registrationNumber.isEmpty())
        lines.append(line(u"Reg. No. "_s + details.registrationNumber,
                          u"bookingDetailsRegistration"_s, ColourRole::SecondaryText));

    auto *chips = new QWidget;
    chips->setObjectName(u"bookingDetailsChips"_s);
    auto *flow = new FlowLayout(chips);
    flow->addWidget(chip(u"Token #"_s + QString::number(details.receipt.tokenNumber()),
                         u"bookingDetailsTokenChip"_s));
    // Goes through bookingStatusLabel and not the bare status, so a patient sent for tests reads
    // as being with diagnostics.
    flow->addWidget(chip(bookingStatusLabel(details.status, details.diagnosticStatus),
                         u"bookingDetailsStatusChip"_s));
    flow->addWidget(chip(details.receipt.dateKey(), u"bookingDetailsDateChip"_s));
    lines.append(chips);
    if (details.status == TokenStatus::pendingApproval)
        lines.append(line(kPendingLine, u"bookingDetailsPending"_s, ColourRole::Attention));

    lines.append(divider());
    // Without a name the heading falls back to the category's word for a person, so the lines
    // below it still have something to stand under.
    lines.append(heading(details.patientName.isEmpty() ? BusinessCategory::personLabel(category)
                                                       : details.patientName,
                         u"bookingDetailsPatient"_s));
    if (!details.patientPhone.isEmpty())
        lines.append(line(details.patientPhone, u"bookingDetailsPhone"_s));
    // Collected first and joined afterwards, so the separator appears only between two present
    // values: age "34" and gender "Female" give "Age: 34 · Female", while gender alone gives
    // "Female".
    QStringList person;
    if (!details.age.isEmpty())
        person.append(u"Age: "_s + details.age);
    if (!details.gender.isEmpty())
        person.append(details.gender);
    if (!person.isEmpty())
        lines.append(line(person.join(u" · "_s), u"bookingDetailsAgeGender"_s));
    if (!details.address.isEmpty())
        lines.append(line(details.address, u"bookingDetailsAddress"_s, ColourRole::SecondaryText));

    // The name in the loaded details wins; the one kept in the receipt stands in when the details
    // have none.
    const QString title
        = details.businessName.isEmpty() ? details.receipt.businessName() : details.businessName;
    return bookingDetailsCard(
        u"bookingDetailsVisitCard"_s,
        BusinessCategory::isClinical(category) ? Sign::MedicalServices : Sign::Shop, title, lines);
}

// The note is added after the payment lines whatever they are, so the card has a body even when
// the payment yields no lines.
QFrame *paymentCard(const CustomerBookingDetails &details)
{
    QList<QWidget *> lines;
    addPaymentLines(lines, details.payment, u"bookingDetailsPaymentLine"_s);
    lines.append(line(kPaymentNote, u"bookingDetailsPaymentNote"_s, ColourRole::SecondaryText));
    return bookingDetailsCard(u"bookingDetailsPaymentCard"_s, Sign::Payments, u"Payment summary"_s,
                              lines);
}

// Tells apart "saved", "not_saved" and anything else. An unknown state falls into the last branch
// and reads as unavailable, so it is not mistaken for a prescription the doctor has yet to save.
// The caller has already left out "not_applicable".
QFrame *prescriptionCard(const CustomerBookingDetails &details)
{
    QList<QWidget *> lines;
    if (details.prescriptionState == u"saved") {
        if (details.prescriptionSavedAt)
            lines.append(line(u"Saved "_s + bookingIndiaTime(*details.prescriptionSavedAt),
                              u"bookingDetailsSavedAt"_s, ColourRole::SecondaryText));
        if (details.medicines.isEmpty())
            lines.append(line(kNoMedicines, u"bookingDetailsNoMedicines"_s));
        // Numbered from 1 for the reader: index 0 is written as "1. " before the medicine, in the
        // order of the list.
        for (qsizetype i = 0; i < details.medicines.size(); ++i)
            lines.append(line(QString::number(i + 1) + u". "_s + details.medicines.at(i),
                              u"bookingDetailsMedicine"_s));
    } else if (details.prescriptionState == u"not_saved") {
        lines.append(
            line(kNotSaved, u"bookingDetailsPrescriptionNotSaved"_s, ColourRole::SecondaryText));
    } else {
        lines.append(line(kPrescriptionUnavailable, u"bookingDetailsPrescriptionUnavailable"_s,
                          ColourRole::SecondaryText));
    }
    return bookingDetailsCard(u"bookingDetailsPrescriptionCard"_s, Sign::Pharmacy,
                              u"Doctor’s prescription"_s, lines);
}

void addLatestOrder(QList<QWidget *> &lines, const CustomerDiagnosticDetails &order)
{
    lines.append(heading(u"Latest test referral"_s, u"bookingDetailsOrderHeading"_s));
    // The starting text is also the fallback: a status other than "returned", "completed" or
    // "cancelled" reads as sent for tests. The first two share one text.
    QString state = u"टेस्ट के लिए भेजा गया"_s;
    if (order.status == u"returned" || order.status == u"completed")
        state = u"टेस्ट पूरे — वापस कतार में"_s;
    else if (order.status == u"cancelled")
        state = u"टेस्ट रेफरल रद्द"_s;
    lines.append(line(state, u"bookingDetailsOrderState"_s));
    if (order.createdAt)
        lines.append(line(bookingIndiaTime(*order.createdAt), u"bookingDetailsOrderCreated"_s,
                          ColourRole::SecondaryText));
    addTestRows(lines, order.tests);
    if (!order.instructions.isEmpty())
        lines.append(line(order.instructions, u"bookingDetailsOrderInstructions"_s));
    if (order.returnedAt)
        lines.append(line(u"वापस कतार में: "_s + bookingIndiaTime(*order.returnedAt),
                          u"bookingDetailsOrderReturned"_s, ColourRole::SecondaryText));
    // Both conditions are needed: a bill not marked as saved stays hidden even if a payment is
    // present, and the check on `payment` guards the dereference below.
    if (order.billSaved && order.payment) {
        lines.append(divider());
        lines.append(heading(u"Test bill"_s, u"bookingDetailsTestBill"_s));
        addPaymentLines(lines, *order.payment, u"bookingDetailsTestBillLine"_s);
    }
}

QFrame *testsCard(const CustomerBookingDetails &details)
{
    QList<QWidget *> lines;
    // Asked before the lists are looked at, because empty lists in this state do not mean that no
    // test was booked.
    if (details.testsState == u"unavailable") {
        lines.append(line(kTestsUnavailable, u"bookingDetailsTestsUnavailable"_s,
                          ColourRole::SecondaryText));
    } else if (details.bookingTests.isEmpty() && !details.latestOrder) {
        lines.append(line(kNoTests, u"bookingDetailsNoTests"_s, ColourRole::SecondaryText));
    } else {
        if (!details.bookingTests.isEmpty()) {
            lines.append(heading(u"Booked tests"_s, u"bookingDetailsBookedTests"_s));
            addTestRows(lines, details.bookingTests);
        }
        if (details.latestOrder) {
            // The divider separates two sections, so it is drawn only when booked tests stand
            // above the order.
            if (!details.bookingTests.isEmpty())
                lines.append(divider());
            addLatestOrder(lines, *details.latestOrder);
        }
    }
    return bookingDetailsCard(u"bookingDetailsTestsCard"_s, Sign::Flask, u"Tests & diagnostics"_s,
                              lines);
}

} // namespace
} // namespace booking_details_cards

namespace cards = booking_details_cards;

QString bookingIndiaTime(const QDateTime &instant)
{
    // Going to UTC first makes the result independent of the time zone `instant` carries. The sum
    // may cross midnight, so the date is read after it: 31 March 20:15 UTC gives 1 April 01:45,
    // written with "01/04/" and "01:45 IST". The value is still marked as UTC, so only its date
    // and time fields may be used.
    const QDateTime india = instant.toUTC().addSecs(cards::kIndiaOffsetSeconds);
    const QDate date = india.date();
    const QTime time = india.time();
    return cards::twoDigits(date.day()) + u'/' + cards::twoDigits(date.month()) + u'/'
        + QString::number(date.year()) + u' ' + cards::twoDigits(time.hour()) + u':'
        + cards::twoDigits(time.minute()) + u" IST"_s;
}

// Waiting for tests overrides the token's own status; with any other diagnostic status, the shared
// label for `status` is used.
QString bookingStatusLabel(const QString &status, const QString &diagnosticStatus)
{
    if (diagnosticStatus == TokenDiagnosticStatus::awaitingTests)
        return u"With diagnostics"_s;
    return CustomerTokenUpdate::statusLabel(status);
}

// The caller receives a card without a parent and has to place it. The widgets in `lines` become
// part of the card in the given order, so a widget must not be passed to two cards.
QFrame *bookingDetailsCard(const QString &objectName, Sign sign, const QString &title,
                           const QList<QWidget *> &lines)
{
    auto *card = new QFrame;
    card->setObjectName(objectName);
    setSurface(card, SurfaceLook::Card);
    auto *icon = new QLabel;
    icon->setObjectName(u"bookingDetailsCardIcon"_s);
    icon->setPixmap(signPixmap(sign, paletteColour(ColourRole::Accent), cards::kCardIconSize));
    QLabel *titleLabel = wrappedLine(title, u"bookingDetailsCardTitle"_s);
    setTitleFont(*titleLabel, 1.15);

    auto *column = layout::column({layout::row({layout::Item(icon).aligned(Qt::AlignTop),
                                                layout::Item(titleLabel).stretched(1)},
                                               {.spacing = 10})},
                                  {.spacing = 8, .margins = QMargins(16, 14, 16, 14)});
    // The column belongs to no widget yet; the lines become children of the card when the layout
    // is set on it below.
    for (QWidget *part : lines)
        column->addWidget(part);
    layout::set(card, column);
    return card;
}

// The order of the appends is the order on the page. The visit card is unconditional, so the list
// is never empty.
QList<QWidget *> bookingDetailsCards(const CustomerBookingDetails &details)
{
    QList<QWidget *> shown {cards::visitCard(details)};
    // Categories with the visitor workflow get no payment card, whatever the payment in the
    // details holds.
    if (!BusinessCategory::usesVisitorWorkflow(Value(details.category)))
        shown.append(cards::paymentCard(details));
    // Only the exact "not_applicable" hides a card, here and for the tests below. An empty or
    // unknown state still shows one, so the customer sees a line about it and not a silent gap.
    if (details.prescriptionState != u"not_applicable")
        shown.append(cards::prescriptionCard(details));
    if (details.testsState != u"not_applicable")
        shown.append(cards::testsCard(details));
    // The last entry is a bare label and not a card, so callers should treat the list as plain
    // widgets.
    shown.append(cards::line(cards::kNote, u"bookingDetailsNote"_s, ColourRole::SecondaryText));
    return shown;
}

} // namespace parvelo
