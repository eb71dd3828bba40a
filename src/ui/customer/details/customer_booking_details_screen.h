#pragma once

#include "models/customer/customer_booking_details.h"
#include "models/customer/customer_booking_receipt.h"
#include "platform/subscription.h"
#include "ui/customer/customer_screen_deps.h"
#include "ui/widgets/screen_guard.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace parvelo {

class PageStates;

/// The full page of one of the customer's bookings: the visit, the payment, the doctor's
/// prescription and the tests, as the back end shares them, asked anew on every open and
/// refresh. When the back end first wants the booking's mobile proven, the page says so and
/// opens the claim dialog to prove it, then loads again. It belongs to the receipt's account:
/// once another account (or nobody) signs in, it shows only the session text for good.
class CustomerBookingDetailsScreen final : public QWidget
{
    Q_OBJECT

public:
    /// Reads the details of a booking: CustomerBookingDetailsRemote::load in the program.
    using Loader = std::function<QCoro::Task<CustomerBookingDetails>(CustomerBookingReceipt)>;
    /// Proves the booking's mobile over `parent`: the receipt the back end confirmed, none
    /// when the customer gave up. The program opens the claim dialog for the receipt.
    using Verifier = std::function<QCoro::Task<std::optional<CustomerBookingReceipt>>(
        QWidget *parent, CustomerBookingReceipt receipt)>;

    /// The longest wait for the details before the page gives up on them.
    static constexpr std::chrono::seconds loadLimit {45};

    static inline const QString sessionText
        = QStringLiteral("Your session changed. Please sign in again.");
    static const QString verifyMessage;
    static const QString failureMessage;

    /// `verifier` empty: the claim dialog over `deps`.
    CustomerBookingDetailsScreen(CustomerScreenDeps deps, CustomerBookingReceipt receipt,
                                 Loader loader, Verifier verifier = {}, QWidget *parent = nullptr);
    ~CustomerBookingDetailsScreen() override;

    const CustomerBookingReceipt &receipt() const { return _receipt; }
    /// Shows another booking: its details are loaded anew unless it is the same booking.
    void setReceipt(CustomerBookingReceipt receipt);

    const std::optional<CustomerBookingDetails> &details() const { return _details; }
    const std::optional<QString> &message() const { return _message; }
    bool loading() const { return _loading; }
    bool verifying() const { return _verifying; }
    bool sessionEnded() const { return _sessionEnded; }
    bool needsPhoneVerification() const { return _needsPhoneVerification; }

private:
    bool _current() const;
    bool _sameBooking(const CustomerBookingReceipt &other) const;
    void _onUser(const std::optional<QString> &uid);
    QCoro::Task<> _load();
    QCoro::Task<> _verify();
    /// Shows the state: the session text, the progress indicator or the cards.
    void _render();
    /// The refresh and message buttons as the loading and verifying flags allow.
    void _syncButtons();
    /// Builds the cards anew from the details and the message.
    void _showCards();
    QWidget *_messageCard();

    CustomerScreenDeps _deps;
    CustomerBookingReceipt _receipt;
    Loader _loader;
    Verifier _verifier;

    Subscription _userSubscription;
    std::optional<CustomerBookingDetails> _details;
    bool _loading = false;
    bool _sessionEnded = false;
    bool _needsPhoneVerification = false;
    bool _verifying = false;
    std::optional<QString> _message;
    /// Raised by every load, receipt change, user change and disposal: late answers of an
    /// older load are dropped.
    Generation _generation;

    PageStates *_states = nullptr;
    QWidget *_page = nullptr;
    QPushButton *_refresh = nullptr;
    QVBoxLayout *_column = nullptr;
    QPointer<QWidget> _cards;
    QPointer<QPushButton> _messageButton;
};

} // namespace parvelo
