/*
 * Keeps one flag and tells listeners when it flips.
 */
#include "ui/payments/payment_permission.h"

namespace parvelo {

void PaymentPermission::setValue(bool value)
{
    if (_value == value)
        return;
    // Stored before the signal, so a slot that calls value() reads the new state.
    _value = value;
    emit changed(value);
}

} // namespace parvelo
