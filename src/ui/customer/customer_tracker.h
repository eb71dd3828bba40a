#pragma once

#include "models/customer/customer_booking_receipt.h"
#include "ui/customer/customer_screen_deps.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace parvelo {

/// The "Find a clinic" tab of the customer dashboard: state, district, tehsil and category,
/// then the day's live public queues of that place as live queue cards, each offering a
/// booking. Writes nothing to the store.
///
/// The dashboard keeps it while other tabs show (its choices survive) and makes a new one for
/// another account.
class CustomerTracker final : public QWidget
{
    Q_OBJECT

public:
    /// Hands a booking's receipt to the dashboard, which reports its own failures.
    using Record = std::function<void(CustomerBookingReceipt)>;

    CustomerTracker(CustomerScreenDeps deps, Record record, QWidget *parent = nullptr);
    ~CustomerTracker() override;

    /// True while the tab is the one shown: the last search runs again; false stops it and
    /// keeps the choices.
    void setActive(bool active);

private:
    struct State;
    std::unique_ptr<State> _state;
};

} // namespace parvelo
