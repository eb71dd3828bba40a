/*
 * Issues a lab's bill through a back-end call and reads bills back from the store. A bill lives
 * under the lab's uid with the order id as its bill id, so both ids are needed to find it. `issue`
 * checks the phone sign-in and the prices, sends the request, checks the session and the reply,
 * then goes through the same `loadBill` as `load`. What it returns is therefore the stored bill
 * and not the reply. The sign-in is compared again after each wait, because the account can change
 * while a task is suspended.
 */
#include "services/diagnostics/pathology/pathology_billing_service.h"

#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_billing_detail {
namespace {

const QString kAccountChanged = u"Your account changed."_s;
const QString kPhoneRequired = u"Sign in with your verified laboratory mobile number."_s;
const QString kReviewPrices = u"Review the test prices and discount."_s;
const QString kSessionChanged = u"Your session or test order changed. Reopen the saved bill."_s;

std::optional<QString> signedInUid(const AuthClient &auth)
{
    const std::optional<AuthUser> user = auth.currentUser();
    return user ? std::optional(user->uid) : std::nullopt;
}

void requireSignedIn(const AuthClient &auth, const QString &uid)
{
    // A signed-out client gives an empty optional, which differs from every uid, so being signed
    // out is refused in the same way as another account.
    if (signedInUid(auth) != uid)
        throw StateError(kAccountChanged);
}

void requireId(const QString &id)
{
    // The id becomes one segment of a document path. A "/" would split it into more segments and
    // an empty id would drop one, so the path would point somewhere else.
    if (id.isEmpty() || id != id.trimmed() || id.contains(u'/'))
        throw ArgumentError(u"The bill identifier is invalid."_s);
}

void checkPrices(const DiagnosticReferral &order, const std::vector<qint64> &prices,
                 qint64 discount)
{
    // One price per test is a precondition of `issueRequest`, which reads both lists with the same
    // index.
    if (prices.size() != order.tests().size())
        throw ArgumentError(kReviewPrices);
    qint64 sum = 0;
    for (const qint64 price : prices) {
        if (price < 0 || price > PathologyBillSchema::maxPricePaise)
            throw ArgumentError(kReviewPrices);
        // Cannot overflow: every price is bounded and there is one per test.
        sum += price;
    }
    // The discount may equal the sum but not pass it. Within the limits, prices of 100 and 250
    // give 350, so a discount of 350 is accepted and leaves nothing to pay, while 351 is refused.
    if (sum > PathologyBillSchema::maxSubtotalPaise || discount < 0 || discount > sum)
        throw ArgumentError(kReviewPrices);
}

/// The request in the order the back end reads it.
ValueMap issueRequest(const DiagnosticReferral &order, const std::vector<qint64> &prices,
                      qint64 discount, const QString &requestId)
{
    namespace Item = PathologyBillSchema::ItemField;
    const ValueList tests = order.tests();
    ValueList items;
    items.reserve(tests.size());
    // Prices are matched to tests by position alone, so a caller that reorders either list would
    // bill a test at another test's price.
    for (std::size_t i = 0; i < tests.size(); ++i) {
        items.emplace_back(ValueMap {{Item::testName.toString(), tests[i][Item::testName]},
                                     {Item::pricePaise.toString(), prices[i]}});
    }
    return ValueMap {
        {u"businessId"_s, order.businessId()}, {u"orderId"_s, order.orderId()},
        {u"requestId"_s, requestId},           {u"items"_s, std::move(items)},
        {u"discountPaise"_s, discount},
    };
}

QCoro::Task<std::optional<PathologyBill>> loadBill(Firestore *firestore, const AuthClient *auth,
                                                   QString pathologyUid, QString billId)
{
    requireId(pathologyUid);
    requireId(billId);
    requireSignedIn(*auth, pathologyUid);
    const DocumentReference reference
        = firestore->doc(PathologyBillSchema::bill(pathologyUid, billId));
    // Asks the server and not the local cache, so a bill that exists only as an old cached copy is
    // not returned.
    auto reading = reference.get(Source::Server);
    const DocumentSnapshot stored = co_await reading;
    // The account may have switched during the read. This check comes before the result is looked
    // at, so the new account learns neither the bill nor whether it exists.
    requireSignedIn(*auth, pathologyUid);
    if (!stored.exists())
        co_return std::nullopt;
    PathologyBill bill = PathologyBill::fromMap(stored.data());
    // The record must repeat the two ids that its path was built from.
    if (bill.pathologyUid() != pathologyUid || bill.billId() != billId)
        throw StateError(u"This bill belongs to a different account or order."_s);
    co_return bill;
}

} // namespace
} // namespace parvelo::pathology_billing_detail

namespace parvelo {

namespace billing_detail = pathology_billing_detail;

PathologyBillingService::PathologyBillingService(Firestore &firestore, AuthClient &auth,
                                                 SecureActionCall call)
    : _firestore(firestore)
    , _auth(auth)
    , _call(std::move(call))
{ }

DocumentReference PathologyBillingService::billReference(const QString &pathologyUid,
                                                         const QString &billId) const
{
    billing_detail::requireId(pathologyUid);
    billing_detail::requireId(billId);
    return _firestore.doc(PathologyBillSchema::bill(pathologyUid, billId));
}

CollectionReference PathologyBillingService::billsOf(const QString &pathologyUid) const
{
    billing_detail::requireId(pathologyUid);
    return _firestore.collection(PathologyBillSchema::bills(pathologyUid));
}

QCoro::Task<std::optional<PathologyBill>> PathologyBillingService::load(QString pathologyUid,
                                                                        QString billId) const
{
    // Not a coroutine itself: it hands pointers to a free coroutine that owns its two strings, so
    // the returned task does not depend on this object.
    return billing_detail::loadBill(&_firestore, &_auth, std::move(pathologyUid),
                                    std::move(billId));
}

QCoro::Task<PathologyBill> PathologyBillingService::issue(DiagnosticReferral order,
                                                          std::vector<qint64> pricesPaise,
                                                          qint64 discountPaise,
                                                          QString requestId) const
{
    // Copies: the task may outlive the service, never the store or the sign-in client.
    Firestore *firestore = &_firestore;
    const AuthClient *auth = &_auth;
    const SecureActionCall call = _call;

    const std::optional<AuthUser> user = auth->currentUser();
    if (!user || !user->phoneNumber || user->phoneNumber->isEmpty())
        throw StateError(billing_detail::kPhoneRequired);
    // The uid and phone are kept from before the call, to be compared with the sign-in after it.
    const QString uid = user->uid;
    const QString phone = *user->phoneNumber;
    billing_detail::checkPrices(order, pricesPaise, discountPaise);

    auto sending = call(u"issuePathologyBill"_s,
                        billing_detail::issueRequest(order, pricesPaise, discountPaise, requestId));
    const ValueMap reply = co_await sending;

    const std::optional<AuthUser> after = auth->currentUser();
    // The phone is compared as well as the uid, since the same account can get another number. The
    // reply must name this order, because the order id is also the id the bill is loaded by.
    if (!after || after->uid != uid || after->phoneNumber != phone
        || reply.value(u"billId") != Value(order.orderId()))
        throw StateError(billing_detail::kSessionChanged);
    auto loading = billing_detail::loadBill(firestore, auth, uid, order.orderId());
    std::optional<PathologyBill> bill = co_await loading;
    // The request has already been sent here, so a missing bill does not prove that nothing was
    // issued. That is why the text asks for a refresh before another try.
    if (!bill)
        throw StateError(u"The bill is not confirmed. Refresh before retrying."_s);
    co_return std::move(*bill);
}

} // namespace parvelo
