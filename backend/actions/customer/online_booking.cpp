#include "backend/actions/customer/online_booking.h"

#include "backend/host/action_error.h"

namespace parvelo {

QCoro::Task<ValueMap> quoteOnlineBooking(OnlineBookingSettings, ValueMap, Timestamp)
{
    refuse(ActionErrorCode::Unavailable, ActionMessage::internal);
    co_return ValueMap {};
}

QCoro::Task<ValueMap> startOnlineBooking(OnlineBookingSettings, ValueMap, Timestamp)
{
    refuse(ActionErrorCode::Unavailable, ActionMessage::internal);
    co_return ValueMap {};
}

QCoro::Task<ValueMap> confirmOnlineBooking(OnlineBookingSettings, ValueMap, Timestamp)
{
    refuse(ActionErrorCode::Unavailable, ActionMessage::internal);
    co_return ValueMap {};
}

} // namespace parvelo
