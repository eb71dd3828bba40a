#pragma once

#include "models/customer/customer_booking_receipt.h"
#include "services/customer/customer_tracker_source.h"
#include "ui/customer/customer_screen_deps.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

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
    /// keeps the choices. A new finder is active.
    void setActive(bool active);
    bool isActive() const;

    /// The business day searched, "yyyy-MM-dd" in India time.
    QString dateKey() const;

private:
    struct State;

    void _buildSelectors();
    QCoro::Task<> _onStateTapped();
    QCoro::Task<> _onDistrictTapped();
    QCoro::Task<> _onTehsilTapped();
    QCoro::Task<> _onCategoryTapped();
    QCoro::Task<std::optional<QString>> _showSearchableDialog(QString title, QStringList items);
    void _resetSearch();
    void _performSearch();
    void _scheduleDateRefresh();
    void _refreshDate();
    void _refresh();
    void _buildResults();
    void _clearCards();
    void _showCards(const FirestoreCustomerTrackerSource::QueueList &snapshot);
    void _buildMoreCardsWhenNearTheEnd();
    void _book(const QString &queueId);
    QCoro::Task<> _showCustomerBookingDialog(QString businessId, QString businessName,
                                             QString category);

    std::unique_ptr<State> _state;
};

} // namespace parvelo
