#pragma once

#include "models/customer/tracker_queue.h"
#include "services/customer/customer_tracker_source.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace parvelo {

class TimerFactory;
class TrackerErrorPanel;
class UrlOpener;

/// One public queue the finder lists: its business, directions to it, the token being served
/// and the people waiting, followed live from its own document, and "Book Your Token" while
/// both the finder's result and the card's own counts are the server's.
class LiveQueueCard final : public QFrame
{
    Q_OBJECT

public:
    /// What a card shows of its queue's summary.
    struct Counts
    {
        /// The token being served; none when the summary names no whole number above 0.
        std::optional<qint64> currentToken;
        /// The waiting tokens other than the one being served.
        qint64 waiting = 0;

        friend bool operator==(const Counts &, const Counts &) = default;
    };

    /// Everything referenced must outlive the card; `book` runs the booking of this business.
    LiveQueueCard(TrackerQueue queue, const FirestoreCustomerTrackerSource &source,
                  TimerFactory &timers, UrlOpener &urlOpener, bool searchConfirmed,
                  QString fallbackAddress, std::function<void()> book, QWidget *parent = nullptr);
    ~LiveQueueCard() override;

    /// The counts of `summary`: a missing document (no summary) gives none and 0; a waiting
    /// count that is not an integer counts as 0, never below 0.
    static Counts counts(const FirestoreCustomerTrackerSource::WaitingSummary &summary);

    const TrackerQueue &queue() const { return _queue; }
    /// A newer answer of the same search about the same queue.
    void setQueue(TrackerQueue queue);
    void setSearchConfirmed(bool confirmed);
    /// Booking is offered: the finder's result and the card's last answer are both confirmed.
    bool isLive() const;

private:
    void _listen();
    void _refresh();

    TrackerQueue _queue;
    const FirestoreCustomerTrackerSource &_source;
    TimerFactory &_timers;
    UrlOpener &_urlOpener;
    bool _searchConfirmed;
    QString _fallbackAddress;
    std::function<void()> _book;
    std::unique_ptr<LiveDocument<FirestoreCustomerTrackerSource::WaitingSummary>> _live;

    QLabel *_name;
    QLabel *_category;
    QLabel *_address;
    QPushButton *_directions;
    TrackerErrorPanel *_error;
    QProgressBar *_progress;
    QWidget *_countsPanel;
    QLabel *_notice;
    QLabel *_current;
    QLabel *_waiting;
    QPushButton *_bookButton;
};

} // namespace parvelo
