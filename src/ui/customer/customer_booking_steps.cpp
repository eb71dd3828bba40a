/*
 * Supplies the separate steps of a customer's booking: asking how to pay, sending the request and
 * building the address of the payment page. choosePayment() answers with a PaymentChoice or
 * nothing, bookFor() returns the token number the remote hands back, and payPageUrl() only
 * composes text. The steps share no state: the account, the date and the business all come in as
 * parameters.
 */
#include "ui/customer/customer_booking_steps.h"

#include "models/business/business_clock.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "services/customer/customer_booking_remote.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QDialog>
#include <QPushButton>
#include <QUrl>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

QPushButton *paymentChoiceButton(const QString &objectName, Sign sign, const QString &title,
                                 const QString &line)
{
    auto *button = new QPushButton(title + u"\n"_s + line);
    button->setObjectName(objectName);
    button->setIcon(signIcon(sign, paletteColour(ColourRole::CustomerAccent)));
    button->setIconSize(QSize(24, 24));
    setButtonLook(button, ButtonLook::Tile, ColourRole::CustomerAccent);
    button->setMinimumHeight(56);
    button->setAutoDefault(true);
    return button;
}

} // namespace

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
    // The choice is stored on the dialog before accept(), so it is already there when the reader
    // passed to openDialog() looks for it.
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
        // Closing the dialog without pressing a button leaves the property unset. Validity has to
        // be tested rather than the number, because PaymentChoice::atClinic is 0, which toInt()
        // also gives for an invalid variant.
        if (!choice.isValid())
            return std::nullopt;
        return PaymentChoice(choice.toInt());
    });
}

QCoro::Task<qint64> bookFor(SessionContext session, SecureStorage *secureStorage, QString uid,
                            QString businessId, QDate date, ValueMap fields)
{
    // With nobody signed in currentUid() is empty and differs from every uid, so that case throws
    // here as well.
    if (session.auth.currentUid() != uid)
        throw StateError(CustomerBookingRemote::sessionChangedMessage);
    const CustomerBookingRemote remote = CustomerBookingRemote::of(session, *secureStorage);
    auto booking = remote.book(std::move(businessId), queueDateKey(date), std::move(fields));
    const qint64 tokenNumber = co_await booking;
    co_return tokenNumber;
}

QUrl payPageUrl(QUrl site, const QString &businessId, const QString &dateKey)
{
    // Encoding each value by itself keeps its separators out of the query's structure: an id "a&b"
    // travels as "a%26b" and cannot begin a second parameter.
    const auto encoded
        = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    site.setPath(u"/pay.html"_s);
    site.setQuery(u"clinicId="_s + encoded(businessId) + u"&date="_s + encoded(dateKey),
                  QUrl::StrictMode);
    return site;
}

} // namespace parvelo
