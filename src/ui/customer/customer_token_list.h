#pragma once

#include "models/customer/customer_booking_receipt.h"
#include "ui/widgets/window/later_pass.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace parvelo {

class CustomerBookingSession;
class CustomerTokenCard;
class FirestoreCustomerTokenSource;
class TimerFactory;
class UrlOpener;

/// The "My tokens" section of the customer dashboard: the welcome banner it is given, the
/// chips "Today", "Upcoming" and "History" with their counts, the booking history's states,
/// ten live token cards a page, and the older history's button. It shows the session as it
/// stands; the dashboard calls refresh() after every change.
class CustomerTokenList final : public QWidget
{
    Q_OBJECT

public:
    enum class Filter { today = 0, upcoming = 1, history = 2 };

    static constexpr int pageSize = 10;

    struct Deps
    {
        /// Must outlive the list, as must the source, the timers and the opener.
        CustomerBookingSession &bookings;
        const FirestoreCustomerTokenSource &source;
        TimerFactory &timers;
        UrlOpener &urlOpener;
        /// The account the list belongs to.
        QString uid;
        /// True while that account is the one signed in.
        std::function<bool()> isCurrent;
        /// "Find a clinic & book".
        std::function<void()> findClinic;
        /// A card's "View details".
        std::function<void(CustomerBookingReceipt)> openDetails;
    };

    /// `header` is the welcome banner shown above the list; the list takes it.
    CustomerTokenList(Deps deps, QWidget *header, QWidget *parent = nullptr);
    ~CustomerTokenList() override;

    Filter filter() const { return _filter; }
    /// The page asked for; the page shown is this limited to the pages there are.
    int page() const { return _page; }
    /// The page shown, from 0.
    int shownPage() const { return _shownPage; }
    int pageCount() const { return _pageCount; }
    void setFilter(Filter filter);
    void setPage(int page);

    /// Shows the session for the business date `today` ("yyyy-MM-dd"). A card whose key
    /// (account, `cardGeneration`, booking) is unchanged keeps following its booking.
    void refresh(const QString &today, std::uint64_t cardGeneration);
    /// Drops every card and its live listeners (another account, or the section hidden).
    void clearCards();

    /// The cards shown, in order.
    QList<CustomerTokenCard *> cards() const;
    /// Which chip a receipt of `dateKey` falls under on `today`.
    static Filter filterOf(const QString &dateKey, const QString &today);

private:
    void _refreshChips(const QList<CustomerBookingReceipt> &receipts);
    void _placeCards(const QList<CustomerBookingReceipt> &shown);
    void _queueAnswer(CustomerTokenCard *card);
    void _showAnswers();

    /// How many cards show their answers in one pass of the event loop: ten at once stalled the
    /// window for 12 to 17 ms, one at a time for 5 to 8.
    static constexpr qsizetype kAnswersPerPass = 1;

    Deps _deps;
    Filter _filter = Filter::today;
    int _page = 0;
    int _shownPage = 0;
    int _pageCount = 0;
    QString _today;
    std::uint64_t _cardGeneration = 0;
    QHash<QString, CustomerTokenCard *> _cards;
    QList<CustomerTokenCard *> _order;
    /// Cards whose answers wait to be shown, in the order they came, one a pass of the loop.
    QList<QPointer<CustomerTokenCard>> _answered;
    LaterPass _answersLater {this, [this] { _showAnswers(); }};

    QList<QPushButton *> _chips;
    QList<QLabel *> _chipLabels;
    QLabel *_countLine = nullptr;
    QProgressBar *_loading = nullptr;
    QWidget *_errorCard = nullptr;
    QWidget *_emptyCard = nullptr;
    QLabel *_emptyText = nullptr;
    QVBoxLayout *_cardColumn = nullptr;
    QWidget *_pager = nullptr;
    QPushButton *_previous = nullptr;
    QPushButton *_next = nullptr;
    QLabel *_pageText = nullptr;
    QLabel *_note = nullptr;
    QLabel *_moreError = nullptr;
    QPushButton *_more = nullptr;
};

} // namespace parvelo
