#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace parvelo {

struct QuerySpec;

/// The place and category a customer searches live queues by. The texts are the location
/// directory's, which the back end copies into every public queue, so they compare equal.
struct TrackerFilter
{
    /// The category that stands for any category.
    static constexpr QStringView anyCategory = u"All";
    /// The finder's choices, in the order offered ("Medical" is not one of them).
    static constexpr std::array<QStringView, 9> categoryChoices = {
        u"All",        u"Pathology", u"Sonography", u"Clinic", u"Hospital",
        u"Politician", u"Office",    u"Salon",      u"Other",
    };
    /// At most this many queues are listed.
    static constexpr int queueLimit = 100;

    QString state;
    QString district;
    QString tehsil;
    QString category;

    /// The active public queues of `dateKey` in this place: equal to "status", "date",
    /// "state", "district", "tehsil" and, unless anyCategory, "category", in that order; no
    /// ordering, so the documents come by id.
    QuerySpec query(const QString &dateKey) const;

    friend bool operator==(const TrackerFilter &, const TrackerFilter &) = default;
};

/// One live queue the finder lists, from its public queue document.
struct TrackerQueue
{
    QString id;
    QString businessId;
    QString businessName;
    QString category;
    QString address;

    /// Each field when it is a text, else "", "Business/Clinic", "Other" and "".
    static TrackerQueue fromData(const QString &id, const Value &data);
    /// The queue when the document is one of `dateKey` whose id is its business id, "_" and
    /// that day and whose business id is not empty; none for anything the query should not
    /// have returned.
    static std::optional<TrackerQueue> listed(const QString &id, const Value &data,
                                              const QString &dateKey);
    /// What a queue card follows of one public queue: nothing when the document is missing
    /// (none), else {"summaryWaiting", "summaryCurrent"} as stored, absent values as null.
    static std::vector<Value> waitingItems(const std::optional<Value> &data);

    friend bool operator==(const TrackerQueue &, const TrackerQueue &) = default;
};

/// One event of a finder stream with its snapshot's metadata.
template<typename Item>
struct TrackerSnapshot
{
    std::vector<Item> items;
    bool isFromCache = false;
    bool hasPendingWrites = false;

    /// Neither from the cache nor holding local writes.
    bool confirmed() const { return !isFromCache && !hasPendingWrites; }
};

} // namespace parvelo
