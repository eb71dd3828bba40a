/*
 * Reads one page of a lab's bills for one business day and checks each document before handing any
 * out. page() forwards to the coroutine readPage(), which fixes the collection, builds a day-range
 * query and turns the answer into bills plus a cursor. For the next page the caller passes that
 * cursor back with the same uid and date; an empty cursor starts again at the newest bill.
 */
#include "services/diagnostics/pathology/pathology_bill_history.h"

#include "models/business/business_clock.h"
#include "platform/errors.h"
#include "platform/store/references.h"
#include "services/diagnostics/pathology/pathology_billing_service.h"

#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_bill_history_detail {
namespace {

QCoro::Task<PathologyBillPage> readPage(const PathologyBillingService *billing,
                                        QString pathologyUid, QDate date,
                                        std::optional<DocumentSnapshot> after)
{
    // Taken before the first wait, so the service need not outlive the task.
    const CollectionReference bills = billing->billsOf(pathologyUid);
    // The range is half-open: a bill stamped exactly at the next midnight belongs to the next day
    // alone. India has no daylight saving, so 24 hours is always the whole day.
    const Timestamp start = businessDayStart(date);
    const QString createdAt = PathologyBillSchema::Field::createdAt.toString();
    Query query = bills.where(createdAt, WhereOp::isGreaterThanOrEqualTo, start)
                      .where(createdAt, WhereOp::isLessThan, start + std::chrono::hours(24))
                      .orderBy(createdAt, true)
                      .limit(PathologyBillHistory::pageSize);
    if (after)
        query = query.startAfterDocument(*after);

    auto reading = query.get(Source::Server);
    const QuerySnapshot answer = co_await reading;
    PathologyBillPage page;
    const std::vector<DocumentSnapshot> &documents = answer.docs();
    page.bills.reserve(documents.size());
    for (const DocumentSnapshot &document : documents) {
        PathologyBill bill = PathologyBill::fromMap(document.data());
        // fromMap sees only the fields, so the document's id has to be compared here.
        if (bill.pathologyUid() != pathologyUid || bill.billId() != document.id())
            throw StateError(u"This bill belongs to a different account or order."_s);
        page.bills.push_back(std::move(bill));
    }
    // A full last page also yields a cursor; the page after it is then empty and has none.
    if (!documents.empty())
        page.cursor = documents.back();
    co_return page;
}

} // namespace
} // namespace parvelo::pathology_bill_history_detail

namespace parvelo {

QCoro::Task<PathologyBillPage> PathologyBillHistory::page(const PathologyBillingService &billing,
                                                          const QString &pathologyUid, QDate date,
                                                          std::optional<DocumentSnapshot> after)
{
    // The uid is copied into the coroutine's own parameter, so the caller's string may go once
    // this returns.
    return pathology_bill_history_detail::readPage(&billing, pathologyUid, date, std::move(after));
}

} // namespace parvelo
