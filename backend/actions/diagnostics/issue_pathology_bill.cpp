/*
 * Turns a lab's priced list for one test order into a stored bill. The payload's shape and the
 * caller's phone are checked first, then one transaction reads the account, any earlier bill, the
 * lab's link to the clinic and the order. Prices are compared with the order as read there, so the
 * amounts and the order snapshot in the bill rest on the same read. The refusals come before the
 * single write, so a refused request leaves nothing behind.
 */
#include "backend/actions/diagnostics/issue_pathology_bill.h"

#include "backend/host/action_error.h"
#include "models/accounts/user_schema.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "models/diagnostics/pathology_bill.h"
#include "models/diagnostics/pathology_membership.h"
#include "models/pharmacy/pharmacy_account.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"

#include <QRegularExpression>

#include <vector>

namespace parvelo::issue_pathology_bill_detail {
namespace {

using namespace Qt::StringLiterals;

// Shared by malformed payloads, prices that do not match the order and a discount out of range, so
// the text alone does not tell which check refused.
const QString kReviewPrices = u"Review the test prices and discount."_s;
const QString kNoPhone = u"Sign in with your verified laboratory mobile number."_s;
const QString kInactive = u"Your account is not active. Contact support or sign in again."_s;
const QString kNotLinked = u"This laboratory is not linked to the clinic."_s;
const QString kOrderGone = u"This test order is no longer available."_s;
const QString kOrderMismatch = u"This test order does not belong to this clinic."_s;
const QString kNotShared = u"This test order is not shared with laboratories."_s;

namespace Bill = PathologyBillSchema::Field;
namespace Item = PathologyBillSchema::ItemField;
namespace Lab = PathologyBillSchema::LabField;

// The payload once its types and id formats hold. Names, prices and the discount are still the
// caller's claims until checkedSubtotal has compared them with the order.
struct BillRequest
{
    QString businessId;
    QString orderId;
    QString requestId;
    ValueList items;
    qint64 discountPaise = 0;
};

BillRequest billRequestOf(const ValueMap &payload)
{
    // anchoredPattern (\A…\z): "$" would also take a final line break.
    static const QRegularExpression requestPattern(
        QRegularExpression::anchoredPattern(u"[A-Za-z0-9]{20}"_s));
    const Value &businessId = payload.value(u"businessId");
    const Value &orderId = payload.value(u"orderId");
    const Value &requestId = payload.value(u"requestId");
    const Value &items = payload.value(u"items");
    const Value &discount = payload.value(u"discountPaise");
    // The business and order ids go into document paths later, so they are checked before a path
    // is built. Ranges wait for checkedSubtotal, because the discount's upper bound is the
    // subtotal.
    if (!validPharmacyBusinessId(businessId) || !validPharmacyBusinessId(orderId)
        || !requestId.isText() || !requestPattern.match(requestId.text()).hasMatch()
        || !items.isList() || !discount.isInt())
        refuse(ActionErrorCode::InvalidArgument, kReviewPrices);
    ValueList checked;
    for (const Value &item : items.list()) {
        if (!item.isMap() || !item[Item::testName].isText() || !item[Item::pricePaise].isInt())
            refuse(ActionErrorCode::InvalidArgument, kReviewPrices);
        // Only the two members are kept: the bill stores nothing the lab did not price.
        checked.emplace_back(ValueMap {{Item::testName.toString(), item[Item::testName]},
                                       {Item::pricePaise.toString(), item[Item::pricePaise]}});
    }
    return {businessId.text(), orderId.text(), requestId.text(), std::move(checked),
            *discount.toInt()};
}

QString callerPhone(const ActionCaller &caller)
{
    // The number comes from the caller's identity, not the payload, and later selects the
    // membership document, so a request cannot name another lab's number.
    if (!caller.phoneNumber || !PathologyBillSchema::isE164Phone(*caller.phoneNumber))
        refuse(ActionErrorCode::PermissionDenied, kNoPhone);
    return *caller.phoneNumber;
}

DiagnosticReferral sharedOrderOf(const DocumentSnapshot &snapshot, const BillRequest &bill)
{
    if (!snapshot.exists())
        refuse(ActionErrorCode::NotFound, kOrderGone);
    // An optional lets the parsed order outlive the try block. The dereferences below rely on
    // refuse not returning.
    std::optional<DiagnosticReferral> order;
    try {
        order.emplace(DiagnosticReferral::fromMap(snapshot.data()));
    } catch (const UserFacingError &error) {
        refuse(ActionErrorCode::FailedPrecondition, error.message());
    }
    if (!order->isOf(bill.businessId, bill.orderId))
        refuse(ActionErrorCode::FailedPrecondition, kOrderMismatch);
    // Only a stored true shares it; any other value keeps the order to the clinic.
    const Value &shared = order->field(u"pathologyShared");
    if (!shared.isBool() || !shared.isTrue())
        refuse(ActionErrorCode::FailedPrecondition, kNotShared);
    return *order;
}

// One price per test in the order's own order, every sum within what a bill may hold.
qint64 checkedSubtotal(const BillRequest &bill, const DiagnosticReferral &order)
{
    const ValueList tests = order.tests();
    // Equal lengths are what make indexing bill.items by the order's positions valid.
    if (bill.items.size() != tests.size())
        refuse(ActionErrorCode::InvalidArgument, kReviewPrices);
    qint64 subtotal = 0;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const qint64 price = *bill.items[i][Item::pricePaise].toInt();
        // Names are compared position by position, so the right tests in another sequence are
        // refused. A price of 0 is accepted.
        if (bill.items[i][Item::testName] != tests[i][Item::testName] || price < 0
            || price > PathologyBillSchema::maxPricePaise)
            refuse(ActionErrorCode::InvalidArgument, kReviewPrices);
        subtotal += price;
    }
    // With prices 30000 and 20000, if the schema's limits allow them, the subtotal is 50000: a
    // discount of 5000 leaves 45000 to pay, 50000 leaves 0, and 50001 is refused because the total
    // would turn negative.
    if (subtotal > PathologyBillSchema::maxSubtotalPaise || bill.discountPaise < 0
        || bill.discountPaise > subtotal)
        refuse(ActionErrorCode::InvalidArgument, kReviewPrices);
    return subtotal;
}

} // namespace
} // namespace parvelo::issue_pathology_bill_detail

namespace parvelo {

using namespace Qt::StringLiterals;

QCoro::Task<ValueMap> issuePathologyBill(ActionRequest request)
{
    using namespace issue_pathology_bill_detail;
    const BillRequest bill = billRequestOf(request.payload);
    const QString phone = callerPhone(request.caller);
    // This reference stays valid across the co_await because request is a by-value parameter, kept
    // in the coroutine frame.
    const QString &uid = request.caller.uid;
    const ValueMap reply {{u"billId"_s, bill.orderId}};

    Transaction transaction = *request.transaction;
    // Keyed by account and order, so a repeat from the same account finds the same document even
    // under a new request id.
    const DocumentReference billRef
        = request.store->doc(PathologyBillSchema::bill(uid, bill.orderId));
    // The read.at indexes below follow this sequence: 0 account, 1 bill, 2 membership, 3 order.
    // Change both together.
    const std::vector<DocumentReference> documents {
        request.store->doc(UserSchema::path(uid)),
        billRef,
        request.store->doc(PathologyMembershipSchema::path(bill.businessId, phone)),
        request.store->doc(DiagnosticPaths::order(bill.businessId, bill.orderId)),
    };
    auto reading = transaction.getAll(documents);
    const std::vector<DocumentSnapshot> read = co_await reading;

    // Tested ahead of the existing bill, so an inactive account is refused even on a retry. The
    // link and order checks come later, so a retry still gets its reply after the clinic has
    // unlinked the lab or stopped sharing the order.
    if (!PharmacyAccount::fromData(read.at(0).dataIfExists().value_or(Value())).isActiveAccount())
        refuse(ActionErrorCode::PermissionDenied, kInactive);
    // The lab reads the stored bill back, so a retry with other prices changes nothing.
    if (read.at(1).exists())
        co_return reply;
    const DocumentSnapshot &link = read.at(2);
    const Value linkData = link.dataIfExists().value_or(Value());
    if (!link.exists() || !isActivePathologyMembership(linkData, phone))
        refuse(ActionErrorCode::PermissionDenied, kNotLinked);
    // The lab's name, operator and address on the bill come from this record, not from the
    // payload.
    const PathologyMembership membership = PathologyMembership::fromMap(
        PathologyMembershipSchema::documentId(bill.businessId, phone), linkData);
    const DiagnosticReferral order = sharedOrderOf(read.at(3), bill);
    const qint64 subtotal = checkedSubtotal(bill, order);

    ValueMap document {
        {Bill::schemaVersion.toString(), PathologyBillSchema::version},
        {Bill::orderSnapshot.toString(), order.immutableSnapshot()},
        {Bill::items.toString(), bill.items},
        {Bill::lab.toString(),
         ValueMap {{Lab::operatorName.toString(), membership.operatorName},
                   {Lab::labName.toString(), membership.labName},
                   {Lab::address.toString(), membership.address},
                   {Lab::phoneE164.toString(), phone}}},
        {Bill::createdAt.toString(), FieldValue::serverTimestamp()},
        {Bill::pathologyUid.toString(), uid},
        {Bill::businessId.toString(), bill.businessId},
        {Bill::orderId.toString(), bill.orderId},
        {Bill::billId.toString(), bill.orderId},
        {Bill::createdBy.toString(), uid},
        {Bill::subtotalPaise.toString(), subtotal},
        {Bill::discountPaise.toString(), bill.discountPaise},
        {Bill::totalPaise.toString(), subtotal - bill.discountPaise},
        {Bill::requestId.toString(), bill.requestId},
    };
    // The bill must read back as the lab reads it, or nothing is written.
    try {
        // The server timestamp is a placeholder the store resolves on commit, not a time, so the
        // trial copy carries request.now. The stored document keeps the placeholder.
        ValueMap written = document;
        written.insert(Bill::createdAt.toString(), request.now);
        (void)PathologyBill::fromMap(Value(written));
    } catch (const UserFacingError &) {
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    }
    // The bill was read as absent in this same transaction, so two requests racing for it cannot
    // both create it.
    transaction.set(billRef, Value(document));
    co_return reply;
}

void addIssuePathologyBill(ActionRegistry &registry)
{
    registry.add(ActionEndpoint::SecurityApi, u"issuePathologyBill"_s,
                 [](ActionRequest request) { return issuePathologyBill(std::move(request)); });
}

} // namespace parvelo
