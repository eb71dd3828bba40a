/*
 * Leads a customer from choosing a business to a sent booking request. One category gets only a
 * notice; a clinic or hospital first asks how to pay, and paying online hands over to a web page
 * and ends the flow. Otherwise the booking dialog opens with a function that calls bookFor(), and
 * a successful result is recorded and announced. The flow is bound to the account that was signed
 * in at its start, and after each wait it checks that the finder widget still exists before using
 * it.
 */
#include "ui/customer/customer_booking_flow.h"

#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "platform/async/attempt.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/url/url_opener.h"
#include "services/customer/customer_booking_remote.h"
#include "ui/customer/customer_booking_dialog.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/snack_bar.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// How long each message of this flow stays on screen.
constexpr std::chrono::seconds kTrackerMessageTime {4};

// Travels through a dialog property as an integer, with atClinic as 0 and online as 1.
enum class PaymentChoice { atClinic, online };

QPushButton *paymentChoiceButton(const QString &objectName, Sign sign, const QString &title,
                                 const QString &line)
{
    auto *button = new QPushButton(title + u"\n"_s + line);
    button->setObjectName(objectName);
    button->setIcon(signIcon(sign, paletteColour(ColourRole::CustomerAccent)));
    button->setIconSize(QSize(24, 24));
    setButtonLook(button, ButtonLook::Tile, ColourRole::CustomerAccent);
    button->setMinimumHeight(56);
    // Lets Enter press whichever of the two buttons has the focus.
    button->setAutoDefault(true);
    return button;
}

/// The two ways a clinic or hospital takes a booking; none when the customer closes it.
QCoro::Task<std::optional<PaymentChoice>> choosePayment(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(u"bookingPaymentChooser"_s);
    dialog->setWindowTitle(u"Book Token"_s);
    auto *atClinic
        = paymentChoiceButton(u"payAtClinic"_s, Sign::Shop, u"टोकन बुक करें • भुगतान क्लिनिक पर"_s,
                              u"फॉलो-अप शुल्क की जाँच क्लिनिक पर होगी"_s);
    auto *online = paymentChoiceButton(u"payOnline"_s, Sign::Payments, u"ऑनलाइन भुगतान से बुक करें"_s,
                                       u"उपलब्ध होने पर परामर्श शुल्क और सर्विस चार्ज देखकर भुगतान करें"_s);
    // The property must be set before accept(), since the choice is read back once the dialog has
    // ended.
    const auto choose = [dialog](PaymentChoice choice) {
        dialog->setProperty("choice", int(choice));
        dialog->accept();
    };
    QObject::connect(atClinic, &QPushButton::clicked, dialog,
                     [choose] { choose(PaymentChoice::atClinic); });
    QObject::connect(online, &QPushButton::clicked, dialog,
                     [choose] { choose(PaymentChoice::online); });
    layout::set(
        dialog,
        layout::column({atClinic, online}, {.spacing = 8, .margins = QMargins(16, 16, 16, 16)}));
    dialog->setMinimumWidth(420);
    atClinic->setFocus(Qt::OtherFocusReason);
    return openDialog<PaymentChoice>(dialog, [dialog]() -> std::optional<PaymentChoice> {
        const QVariant choice = dialog->property("choice");
        // A dialog closed without a choice has no such property. The test cannot be dropped: an
        // invalid QVariant converts to 0, which would read as atClinic.
        if (!choice.isValid())
            return std::nullopt;
        return PaymentChoice(choice.toInt());
    });
}

/// The request of one booking, for the account that opened the flow only.
QCoro::Task<qint64> bookFor(SessionContext session, SecureStorage *secureStorage, QString uid,
                            QString businessId, QDate date, ValueMap fields)
{
    // The account may have changed while the dialog was open. Throwing here stops the request
    // before it is sent, and the booking dialog shows the message and stays open.
    if (session.auth.currentUid() != uid)
        throw StateError(CustomerBookingRemote::sessionChangedMessage);
    // Lives in the coroutine's frame, so it lasts until the awaited request has finished.
    const CustomerBookingRemote remote = CustomerBookingRemote::of(session, *secureStorage);
    auto booking = remote.book(std::move(businessId), queueDateKey(date), std::move(fields));
    const qint64 tokenNumber = co_await booking;
    co_return tokenNumber;
}

// Encodes separators too, so "A&B" becomes "A%26B" and cannot start a new query parameter. The
// result is plain ASCII, which makes the Latin-1 conversion lossless.
QString encodedValue(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

// The parameters are taken by value because they must survive the waits below. `dateKey` is used
// only for the payment page; the booking dialog lets the customer pick the day itself.
QCoro::Task<> runCustomerBookingFlow(QWidget *finder, CustomerScreenDeps deps,
                                     CustomerTracker::Record record, QString dateKey,
                                     QString businessId, QString businessName, QString category)
{
    const QPointer<QWidget> guard(finder);
    const SessionContext &session = deps.session;
    // Comes before the sign-in check, so this notice appears even when nobody is signed in.
    if (BusinessCategory::isPolitician(Value(category))) {
        showSnackBar(finder,
                     u"मुलाकात के लिए कार्यालय में विजिटर रजिस्ट्रेशन कराएँ। बुलाने की अनुमति "
                     u"कार्यालय तय करेगा।"_s,
                     SnackBarKind::Info, kTrackerMessageTime);
        co_return;
    }
    const std::optional<AuthUser> user = session.auth.currentUser();
    if (!user)
        co_return;
    // Kept as the identity of the whole flow; later steps compare the current account with it.
    const QString uid = user->uid;

    const QString normalized = BusinessCategory::normalize(Value(category));
    // Any other category skips the payment question and goes straight to the booking dialog.
    if (normalized == u"Clinic"_s || normalized == u"Hospital"_s) {
        auto choosing = choosePayment(finder);
        const std::optional<PaymentChoice> choice = co_await choosing;
        // Ends quietly if the finder is gone, the chooser was closed, or another account has
        // signed in meanwhile.
        if (!guard || !choice || deps.session.auth.currentUid() != uid)
            co_return;
        if (*choice == PaymentChoice::online) {
            QUrl page = deps.paySite();
            page.setPath(u"/pay.html"_s);
            // The values are already percent-encoded, and strict mode makes QUrl take the query as
            // given instead of trying to repair it.
            page.setQuery(u"clinicId="_s + encodedValue(businessId) + u"&date="_s
                              + encodedValue(dateKey),
                          QUrl::StrictMode);
            auto opening = attempt(deps.session.urlOpener.open(page));
            const Outcome<bool> opened = co_await opening;
            if (!guard)
                co_return;
            // An attempt that threw and one that reported false both count as a page that did not
            // open.
            if (opened && opened.value()) {
                showSnackBar(finder,
                             u"टोकन और रसीद ब्राउज़र में मिलेंगे। ऐप में बुकिंग जोड़ने के लिए उसका "
                             u"बुकिंग कोड और बुकिंग वाले मोबाइल का OTP इस्तेमाल करें।"_s,
                             SnackBarKind::Info, kTrackerMessageTime);
            } else {
                showSnackBar(finder, u"भुगतान पेज नहीं खुला। इंटरनेट जाँचकर फिर प्रयास करें।"_s,
                             SnackBarKind::Error, kTrackerMessageTime);
            }
            co_return;
        }
    }

    QString initialPhone = user->phoneNumber.value_or(QString());
    // The dialog takes ten characters. "+91" followed by ten digits is 13 long, and removing three
    // leaves exactly the ten; a number without the prefix is left alone.
    if (const qsizetype at = initialPhone.indexOf(u"+91"_s); at >= 0)
        initialPhone.remove(at, 3);
    // The dialog may call this again after a failure, so it holds its own copies and passes fresh
    // ones each time. The secure storage is held only by pointer and must outlive the request.
    CustomerBookingDialog::Book book = [session = deps.session, storage = &deps.secureStorage, uid,
                                        businessId](QDate date, ValueMap fields) {
        return bookFor(session, storage, uid, businessId, date, std::move(fields));
    };
    auto dialog = showCustomerBookingDialog(finder, std::move(book), session.clock, businessName,
                                            initialPhone, category);
    const std::optional<CustomerBookingResult> result = co_await dialog;
    if (!guard || !result)
        co_return;
    // If the account changed while the request was out, the receipt is not recorded under the new
    // one. The message below still appears, because the booking was taken.
    if (deps.session.auth.currentUid() == uid) {
        record(CustomerBookingReceipt(uid, businessId, businessName, result->date,
                                      result->tokenNumber));
    }
    // Uses the day chosen in the dialog, which can differ from `dateKey`.
    showSnackBar(finder,
                 u"Booking request #"_s + QString::number(result->tokenNumber) + u" for "_s
                     + queueDateKey(result->date)
                     + u" was sent. The clinic must confirm it before you join the queue."_s,
                 SnackBarKind::Success, kTrackerMessageTime);
}

} // namespace parvelo
