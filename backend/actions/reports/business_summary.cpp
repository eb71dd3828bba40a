#include "backend/actions/reports/business_summary.h"

#include "backend/actions/payments/payment_ledger_access.h"
#include "backend/host/action_error.h"
#include "models/business/business_access.h"
#include "models/business/business_clock.h"
#include "models/payments/online_payment_intent.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <QLoggingCategory>

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;
namespace IntentSchema = OnlinePaymentIntentSchema;

Q_LOGGING_CATEGORY(summaryLog, "parvelo.backend.reports")

const QString kBadRequest = u"रिपोर्ट की तारीख या पहचान सही नहीं है।"_s;
const QString kOwnerOnly = u"ऑनलाइन भुगतान रिपोर्ट केवल क्लिनिक संचालक देख सकते हैं।"_s;
// The client's "next 100" button names the size, so the two must move together.
constexpr int kPageSize = 100;

struct SummaryRequest
{
    QString businessId;
    QString dateKey;
    std::optional<QString> cursor;
};

QString dayKeyOf(const ValueMap &payload, QStringView key)
{
    const Value &value = payload.value(key);
    if (!value.isText() || !parseQueueDateKey(value.text()))
        refuse(ActionErrorCode::InvalidArgument, kBadRequest);
    return value.text();
}

// Everything here becomes part of a document path or a query cursor, so it is checked before
// anything is read.
SummaryRequest requestOf(const ValueMap &payload)
{
    SummaryRequest request;
    const Value &business = payload.value(u"businessId");
    if (!isValidBusinessId(business))
        refuse(ActionErrorCode::InvalidArgument, kBadRequest);
    request.businessId = business.text();
    request.dateKey = dayKeyOf(payload, u"dateFrom");
    // One day per page: the only caller asks for one, and the records are kept per day.
    if (dayKeyOf(payload, u"dateTo") != request.dateKey)
        refuse(ActionErrorCode::InvalidArgument, kBadRequest);
    if (const Value *cursor = payload.find(u"cursor")) {
        if (!cursor->isText() || !IntentSchema::isValidIntentId(cursor->text()))
            refuse(ActionErrorCode::InvalidArgument, kBadRequest);
        request.cursor = cursor->text();
    }
    return request;
}

ValueMap replyItem(const OnlinePaymentIntent &intent)
{
    const OnlinePaymentIntent::Fields &fields = intent.fields();
    ValueMap item {
        {u"intentId"_s, intent.intentId()},
        {u"status"_s, fields.status},
        {u"settlementStatus"_s, fields.settlementStatus},
        {u"totalPaise"_s, fields.totalPaise},
        {u"consultationPaise"_s, fields.consultationPaise},
        {u"clinicDuePaise"_s, fields.clinicDuePaise},
        {u"serviceChargePaise"_s, fields.serviceChargePaise},
    };
    if (fields.booking)
        item.insert(u"booking"_s, *fields.booking);
    if (fields.settlementEligibleAt)
        item.insert(u"settlementEligibleAt"_s, fields.settlementEligibleAt->toIso8601());
    if (fields.paymentId)
        item.insert(u"paymentId"_s, *fields.paymentId);
    return item;
}

} // namespace

QCoro::Task<ValueMap> businessSummary(ActionRequest request)
{
    const SummaryRequest asked = requestOf(request.payload);
    // The figures are the business's revenue: its owner's alone, never a staff member's,
    // whatever payment rights the grant gives.
    if (request.caller.uid != asked.businessId)
        refuse(ActionErrorCode::PermissionDenied, kOwnerOnly);
    auto authorising = authorisePaymentLedger(request, asked.businessId, false);
    co_await authorising;

    // Transactions read documents, not queries: the page is one query of the request's store.
    Query page = request.store
                     ->collection(IntentSchema::dayCollectionPath(asked.businessId, asked.dateKey))
                     .orderBy(documentIdField())
                     .limit(kPageSize + 1);
    if (asked.cursor)
        page = page.startAfter(ValueList {Value(*asked.cursor)});
    auto reading = page.get(Source::Server);
    const QuerySnapshot read = co_await reading;

    const qsizetype shown = std::min<qsizetype>(read.size(), kPageSize);
    ValueList items;
    for (qsizetype i = 0; i < shown; ++i) {
        const DocumentSnapshot &document = read.docs().at(std::size_t(i));
        try {
            items.push_back(replyItem(OnlinePaymentIntent::fromData(
                document.id(), asked.businessId, asked.dateKey, document.data())));
        } catch (const FormatError &) {
            // The path alone: a record's amounts and names stay out of the log.
            qCWarning(summaryLog).noquote()
                << "Refused an unreadable online payment record:" << document.path();
            refuse(ActionErrorCode::FailedPrecondition, OnlinePaymentText::invalidRecord);
        }
    }
    const Value nextCursor = read.size() > kPageSize ? Value(items.back()[u"intentId"]) : Value();
    co_return ValueMap {{u"items"_s, Value(std::move(items))},
                        {u"pageOnly"_s, true},
                        {u"nextCursor"_s, nextCursor}};
}

void addBusinessSummary(ActionRegistry &registry)
{
    registry.add(ActionEndpoint::PatientBookingApi, u"businessSummary"_s,
                 [](ActionRequest request) { return businessSummary(std::move(request)); });
}

} // namespace parvelo
