#pragma once

#include "models/diagnostics/pathology_bill.h"
#include "platform/store/snapshots.h"

#include <QDate>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace parvelo {

class PathologyBillingService;

/// One page of a lab operator's saved bills, newest first.
struct PathologyBillPage
{
    std::vector<PathologyBill> bills;
    /// The page's last document, where the next page starts; none for an empty page.
    std::optional<DocumentSnapshot> cursor;
};

/// The saved bills that a lab operator issued on one India business day, read from the server
/// only (a cached page could hide a bill or show one that the server no longer holds).
class PathologyBillHistory final
{
public:
    static constexpr int pageSize = 50;

    PathologyBillHistory() = delete;

    /// Up to pageSize bills of `pathologyUid` created on India's day `date` (from its midnight
    /// for 24 hours), newest first, after `after` when given. Every document must pass
    /// PathologyBill::fromMap and name `pathologyUid` and its own id as the bill's; one that
    /// does not fails the whole page (a StateError, or the record's own refusal), as does a
    /// failed read; so does a uid that would name another path (an ArgumentError). Every
    /// failure reaches the caller through the task, and `billing` is read only before the
    /// task first waits.
    static QCoro::Task<PathologyBillPage>
    page(const PathologyBillingService &billing, const QString &pathologyUid, QDate date,
         std::optional<DocumentSnapshot> after = std::nullopt);
};

} // namespace parvelo
