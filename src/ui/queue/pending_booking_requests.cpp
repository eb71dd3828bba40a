#include "ui/queue/pending_booking_requests.h"

// Placeholder until the panel lands: it shows nothing.
namespace parvelo {

struct PendingBookingRequests::Private
{
    ReviewCallback onReview;
};

PendingBookingRequests::PendingBookingRequests(ReviewCallback onReview, QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    d->onReview = std::move(onReview);
    hide();
}

PendingBookingRequests::~PendingBookingRequests() = default;

void PendingBookingRequests::setTokens(const ValueList &, bool) { }

} // namespace parvelo
