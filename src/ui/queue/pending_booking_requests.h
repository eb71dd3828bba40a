#pragma once

#include "models/queue/token_document.h"
#include "platform/value.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace parvelo {

/// The console's panel of online booking requests waiting to be admitted into the queue.
/// Writes nothing itself: a decision goes through the console's review callback.
///
/// Rows are named "pending-booking-" and the token number; each holds the buttons
/// "rejectBookingButton" and "acceptBookingButton" and, while its review runs, the
/// "bookingReviewIndicator". A reject first asks in the "rejectBookingDialog".
class PendingBookingRequests : public QWidget
{
    Q_OBJECT

public:
    /// Completes when the back end took the decision; throws otherwise.
    using ReviewCallback = std::function<QCoro::Task<>(qint64 tokenNumber, bool admit)>;

    explicit PendingBookingRequests(ReviewCallback onReview, QWidget *parent = nullptr);
    ~PendingBookingRequests() override;

    /// Every token of the day queue as the console's stream gives them; the panel keeps its
    /// review under way across calls. Hidden when no request waits.
    void setTokens(const ValueList &tokens, bool canReview);

private:
    struct Private;

    void _startReview(qint64 tokenNumber, bool admit);
    QCoro::Task<> _review(TokenDocument token, bool admit);
    QCoro::Task<bool> _confirmReject(qint64 tokenNumber, QString customerName);
    void _refresh();

    std::unique_ptr<Private> d;
};

} // namespace parvelo
