#pragma once

#include "models/customer/customer_booking_receipt.h"
#include "models/customer/customer_token_update.h"
#include "platform/subscription.h"

#include <QFrame>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QProgressBar;

namespace parvelo {

class FirestoreCustomerTokenSource;
class Timer;
class TimerFactory;
class UrlOpener;
struct CustomerTokenEvent;

/// One booking of the customer's "My tokens" list, followed live: the clinic's acceptance, the
/// queue's state and current token, the customer's turn, and the clinic's address, with
/// "View details", "Copy token" and "Directions". Everything it shows of the clinic comes
/// from documents and is shown as plain text.
class CustomerTokenCard final : public QFrame
{
    Q_OBJECT

public:
    /// True while the account that owns the list is still the one signed in.
    using IsCurrent = std::function<bool()>;
    /// Told that the card has an answer (or its time-out) to take; whoever holds the queue
    /// later calls showWaitingAnswer(), so that the list decides when each card lays itself out.
    using AnswerQueue = std::function<void(CustomerTokenCard *)>;

    enum class State { loading, showing, failed };

    /// The longest wait for the first answer before the card gives up (a later answer still
    /// shows).
    static constexpr std::chrono::seconds firstAnswerLimit {20};

    struct Deps
    {
        /// Must outlive the card.
        const FirestoreCustomerTokenSource &source;
        TimerFactory &timers;
        UrlOpener &urlOpener;
    };

    CustomerTokenCard(Deps deps, CustomerBookingReceipt receipt, bool isToday,
                      std::function<void()> onOpen, IsCurrent isCurrent, QWidget *parent = nullptr);
    ~CustomerTokenCard() override;

    const CustomerBookingReceipt &receipt() const { return _receipt; }
    /// Shows another booking as a new card would: its own state, limit and listeners. Lets a
    /// list reuse its cards' widgets when it shows other bookings.
    void rebind(CustomerBookingReceipt receipt, bool isToday, std::function<void()> onOpen);
    /// The dashboard's business date moved on: the card keeps following its booking.
    void setForToday(bool isToday);
    bool isForToday() const { return _isToday; }

    State state() const;
    /// Counts the starts of following: each one has its own state, limit and listeners.
    std::uint64_t generation() const { return _generation; }
    const std::optional<CustomerTokenUpdate> &update() const { return _update; }
    /// The card is for today, the update is confirmed by the server and the token is called.
    bool isCustomersTurn() const;

    /// From now on answers and time-outs wait in `queue` until showWaitingAnswer(); an empty
    /// queue takes them at once (the default). The card's state is always the one it shows.
    void setAnswerQueue(AnswerQueue queue);
    /// Takes and shows the answer or time-out that waits; nothing when none does.
    void showWaitingAnswer();

private:
    void _showReceipt();
    void _listen();
    void _onEvent(std::uint64_t generation, const CustomerTokenEvent &event);
    void _fail();
    /// An answer (none: a failure or the time-out), taken now or through the answer queue.
    void _answered(std::optional<CustomerTokenUpdate> update);
    void _take(std::optional<CustomerTokenUpdate> update);
    void _refresh();
    void _copy();
    void _directions();

    Deps _deps;
    CustomerBookingReceipt _receipt;
    bool _isToday;
    std::function<void()> _onOpen;
    IsCurrent _isCurrent;

    Subscription _subscription;
    Timer *_timer = nullptr;
    std::optional<CustomerTokenUpdate> _update;
    bool _failed = false;
    std::uint64_t _generation = 0;
    AnswerQueue _answerQueue;
    /// The answer that waits in the queue, none for a failure; unset while none waits.
    std::optional<std::optional<CustomerTokenUpdate>> _waitingAnswer;

    QLabel *_icon = nullptr;
    QLabel *_business = nullptr;
    QLabel *_date = nullptr;
    QLabel *_number = nullptr;
    QWidget *_failedPanel = nullptr;
    QProgressBar *_loading = nullptr;
    QWidget *_chipPanel = nullptr;
    /// The status lines' box: they change while it is hidden (see _refresh()).
    QWidget *_statusPanel = nullptr;
    /// Whether the card is drawn as the customer's turn; none before the first refresh.
    std::optional<bool> _turnDrawn;
    QLabel *_chipIcon = nullptr;
    QLabel *_chip = nullptr;
    QLabel *_queueLine = nullptr;
    QLabel *_currentLine = nullptr;
    QLabel *_offlineLine = nullptr;
    QLabel *_requestLine = nullptr;
    QLabel *_turnLine = nullptr;
    QLabel *_addressLine = nullptr;
    QPushButton *_directionsButton = nullptr;
};

} // namespace parvelo
