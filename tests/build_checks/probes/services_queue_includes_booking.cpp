// Booking issues tokens through the queue; the queue reaches only the patient register.
#include "services/booking/counter_booking.h"
