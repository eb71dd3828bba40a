/*
 * Builds the search for live public queues and turns the documents found into list entries.
 * query() narrows by place, day and category; listed() checks a document's day and id again before
 * fromData() fills in defaults; waitingItems() takes what a card shows from one queue document.
 */
#include "models/customer/tracker_queue.h"

#include "models/queue/public_queue_schema.h"
#include "models/queue/queue_schema.h"
#include "platform/store/query_spec.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The public queue keeps the day queue's names for what both hold.
namespace TrackerField = QueueSchema::Field;
constexpr QStringView kWaitingCount = u"waitingCount";

QString trackerText(const Value &data, QStringView field, const QString &fallback)
{
    const Value &value = data[field];
    return value.isText() ? value.text() : fallback;
}

} // namespace

QuerySpec TrackerFilter::query(const QString &dateKey) const
{
    QuerySpec spec;
    spec.collectionPath = PublicQueueSchema::collection.toString();
    const auto equal = [&spec](QStringView field, const QString &value) {
        spec.filters.push_back({field.toString(), WhereOp::isEqualTo, value});
    };
    equal(TrackerField::status, QueueStatus::active.toString());
    equal(TrackerField::date, dateKey);
    equal(TrackerField::state, state);
    equal(TrackerField::district, district);
    equal(TrackerField::tehsil, tehsil);
    // "All" adds no filter, so the search has five conditions instead of six. An empty category is
    // not "All" and is compared as it stands.
    if (category != anyCategory)
        equal(TrackerField::category, category);
    spec.limit = queueLimit;
    return spec;
}

TrackerQueue TrackerQueue::fromData(const QString &id, const Value &data)
{
    return {
        id,
        trackerText(data, TrackerField::businessId, QString()),
        trackerText(data, TrackerField::businessName, u"Business/Clinic"_s),
        trackerText(data, TrackerField::category, u"Other"_s),
        trackerText(data, TrackerField::address, QString()),
    };
}

std::optional<TrackerQueue> TrackerQueue::listed(const QString &id, const Value &data,
                                                 const QString &dateKey)
{
    const Value &businessId = data[TrackerField::businessId];
    // The id is rebuilt from the document's own business id and the day asked for: "b1" on
    // 2025-03-10 must be stored as "b1_2025-03-10".
    if (data[TrackerField::date] != Value(dateKey) || !businessId.isText()
        || businessId.text().isEmpty() || id != QueueSchema::queueIdOf(businessId.text(), dateKey))
        return std::nullopt;
    return fromData(id, data);
}

std::vector<Value> TrackerQueue::waitingItems(const std::optional<Value> &data)
{
    if (!data)
        return {};
    // One item even when both values are absent, so a queue without counts differs from a missing
    // document, which gives no items.
    return {ValueMap {
        {u"summaryWaiting"_s, (*data)[kWaitingCount]},
        {u"summaryCurrent"_s, (*data)[TrackerField::currentToken]},
    }};
}

} // namespace parvelo
