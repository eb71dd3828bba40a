/*
 * Says what a payment is for, checks the requests and receipts around it, and works out what is
 * still owed on a saved bill. A PaymentTarget yields the account id and the document paths; a
 * PaymentRecordRequest carries a target through a payload. PaymentAccountView's factories take
 * documents already loaded, refuse those of another target and set the bill against the totals.
 * Reading a payload checks types only, so validate() on target and request has to follow before
 * ids reach a path. Amounts are whole paise; malformed input throws FormatError, a bill that
 * cannot be paid StateError.
 */
#include "models/payments/payment_ledger.h"

#include "models/accounts/user_schema.h"
#include "models/billing/billing.h"
#include "models/diagnostics/diagnostic_bill.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/pharmacy/pharmacy_bill.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/queue/follow_up_service.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_document.h"
#include "models/queue/token_schema.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/errors.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr qsizetype kMaxIdLength = 256;
constexpr qsizetype kMaxReferenceLength = 120;
constexpr qsizetype kMaxNoteLength = 300;

// Indexed by the value of PaymentKind, so the order has to be the enumerators' own. The names also
// go into account ids and stored entries: changing one cuts existing accounts off from their
// target.
constexpr std::array kKindNames {u"consultation", u"diagnostic", u"pharmacy"};
// Indexed by PaymentMethod in the same way. kOnlinePaymentMethod is not listed: a stored receipt
// may carry it, a request may not.
constexpr std::array kMethodNames {u"cash", u"upi"};

// Keeps an id to one path segment, and refuses " 12" rather than trimming it, so that two
// spellings cannot name the same source.
bool isValidId(const QString &id)
{
    return !id.isEmpty() && id.size() <= kMaxIdLength && id.trimmed() == id && !id.contains(u'/');
}

// The caller passes the error text, so one check serves both a bad identity and a bad input. An
// empty text passes: a diagnostic target's parentId is "".
QString textOf(const Value &payload, QStringView key, const QString &failure)
{
    const Value &value = payload[key];
    if (!value.isText())
        throw FormatError(failure);
    return value.text();
}

// Tests the type only; the range of "amountPaise" is left to PaymentRecordRequest::validate().
qint64 intOf(const Value &payload, QStringView key)
{
    const std::optional<qint64> value = payload[key].toInt();
    if (!value)
        throw FormatError(PaymentText::badInput);
    return *value;
}

// The token fields that slips and dialogs read, in the order they are listed for them.
constexpr std::array kTokenViewFields {
    u"businessId",
    u"businessName",
    u"ownerName",
    u"doctorDegree",
    u"doctorRegistrationNumber",
    u"customerName",
    u"customerPhone",
    u"age",
    u"gender",
    u"address",
    u"weight",
    u"bp",
    u"pulse",
    u"spo2",
    u"bloodSugar",
    u"rbs",
    u"symptoms",
    u"category",
    u"priority",
    u"type",
    u"isVip",
    u"isEmergency",
    u"bookedByCustomer",
    u"patientId",
    u"consultationFeeFinalized",
    u"paymentStatus",
    u"onlinePaymentIntentId",
    u"onlinePaymentStatus",
    u"encounterRevision",
};

// Copies a fixed choice of token fields and adds what is computed from the bill. The token's own
// totals are not in the list, so the figures shown come from the same snapshot as the amount to
// collect.
Value tokenViewOf(const PaymentTarget &target, const Value &queue, const Value &token,
                  const BillingSnapshot &bill)
{
    ValueMap view;
    for (const char16_t *field : kTokenViewFields) {
        const QString key = QString::fromUtf16(field);
        const Value &value = token[key];
        // Maps, lists, timestamps and nulls are skipped: a reader finds a plain value under the
        // key or no key at all.
        if (value.isText() || value.isNumber() || value.isBool())
            view.insert(key, value);
    }
    bool isNumber = false;
    // The target holds the number as text. A failed conversion gives 0, so the flag decides: "12"
    // is shown as 12, "A12" as null.
    const qint64 tokenNumber = target.sourceId().toLongLong(&isNumber);
    view.insert(u"tokenNumber"_s, isNumber ? Value(tokenNumber) : Value());
    // The token's own date wins over its queue's. The key is there in each case, null when neither
    // holds a text.
    if (token[u"queueDate"].isText())
        view.insert(u"queueDate"_s, token[u"queueDate"]);
    else if (queue[u"date"].isText())
        view.insert(u"queueDate"_s, queue[u"date"]);
    else
        view.insert(u"queueDate"_s, Value());
    // isSimpleConsultation() rebuilds a BillingSnapshot from this map, so it has to remain
    // something BillingSnapshot::fromMap() can read.
    ValueMap billing = bill.toMap();
    billing.insert(u"tests"_s, Value(bill.tests()));
    view.insert(u"billing"_s, Value(std::move(billing)));
    view.insert(u"tests"_s, Value(bill.tests()));
    view.insert(u"consultationFee"_s, bill.consultationFee());
    view.insert(u"totalAmount"_s, bill.totalAmount());
    view.insert(u"isFollowUp"_s, bill.isFollowUp());
    return Value(std::move(view));
}

} // namespace

QString paymentKindName(PaymentKind kind)
{
    // at() throws std::out_of_range for a value that has no name instead of reading past the
    // array.
    return QString::fromUtf16(kKindNames.at(std::size_t(kind)));
}

// An exact match: "Pharmacy" or " pharmacy" gives none, which PaymentTarget::fromPayload() reports
// as a bad identity.
std::optional<PaymentKind> paymentKindFromName(QStringView name)
{
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (name == QStringView(kKindNames[i]))
            return PaymentKind(i);
    }
    return std::nullopt;
}

QString paymentMethodName(PaymentMethod method)
{
    return QString::fromUtf16(kMethodNames.at(std::size_t(method)));
}

std::optional<PaymentMethod> paymentMethodFromName(QStringView name)
{
    for (std::size_t i = 0; i < kMethodNames.size(); ++i) {
        if (name == QStringView(kMethodNames[i]))
            return PaymentMethod(i);
    }
    return std::nullopt;
}

// Checks nothing, and neither do the named factories: the ids are raw text until validate() has
// passed.
PaymentTarget::PaymentTarget(QString ownerId, QString businessId, QString sourceId,
                             QString parentId, PaymentKind kind)
    : _ownerId(std::move(ownerId))
    , _businessId(std::move(businessId))
    , _sourceId(std::move(sourceId))
    , _parentId(std::move(parentId))
    , _kind(kind)
{ }

PaymentTarget PaymentTarget::consultation(QString businessId, QString queueId, QString tokenNumber)
{
    // Copied before the call, because businessId is moved from there and the order in which
    // arguments are evaluated is not fixed.
    QString owner = businessId;
    return PaymentTarget(std::move(owner), std::move(businessId), std::move(tokenNumber),
                         std::move(queueId), PaymentKind::consultation);
}

PaymentTarget PaymentTarget::diagnostic(QString businessId, QString orderId)
{
    QString owner = businessId;
    return PaymentTarget(std::move(owner), std::move(businessId), std::move(orderId), QString(),
                         PaymentKind::diagnostic);
}

// Here the owner is the pharmacy's uid and not the business, so the account lies in the pharmacy's
// own ledger. The source comes before the owner in the parameters, unlike in the constructor.
PaymentTarget PaymentTarget::pharmacy(QString businessId, QString encounterId, QString pharmacyUid)
{
    return PaymentTarget(std::move(pharmacyUid), std::move(businessId), std::move(encounterId),
                         QString(), PaymentKind::pharmacy);
}

// All five keys must be there as texts, "parentId" included even when it is empty. What they hold
// is tested by validate().
PaymentTarget PaymentTarget::fromPayload(const Value &payload)
{
    const std::optional<PaymentKind> kind
        = paymentKindFromName(textOf(payload, u"kind", PaymentText::badIdentity));
    if (!kind)
        throw FormatError(PaymentText::badIdentity);
    return PaymentTarget(textOf(payload, u"ownerId", PaymentText::badIdentity),
                         textOf(payload, u"businessId", PaymentText::badIdentity),
                         textOf(payload, u"sourceId", PaymentText::badIdentity),
                         textOf(payload, u"parentId", PaymentText::badIdentity), *kind);
}

void PaymentTarget::validate() const
{
    const bool idsValid = isValidId(_ownerId) && isValidId(_businessId) && isValidId(_sourceId)
        && (_parentId.isEmpty() || isValidId(_parentId));
    if (!idsValid)
        throw FormatError(PaymentText::badIdentity);
    const bool consultation = _kind == PaymentKind::consultation;
    // The first comparison is true when parent and kind disagree. A consultation without a queue
    // id gives true == true and a diagnostic order with a parent gives false == false; both are
    // refused.
    if (_parentId.isEmpty() == consultation
        || (_kind != PaymentKind::pharmacy && _ownerId != _businessId))
        throw FormatError(PaymentText::targetMismatch);
}

// Gives "consultation__q1__12" or "diagnostic__o7". The queue id is needed because a token number
// names a token only within its queue. The owner is left out: the ledger's path already carries
// it.
QString PaymentTarget::accountId() const
{
    if (_kind == PaymentKind::consultation)
        return u"consultation__"_s + _parentId + u"__"_s + _sourceId;
    return paymentKindName(_kind) + u"__"_s + _sourceId;
}

// matches() demands exactly these keys of a stored map, so a key added here would make entries
// written without it stop matching.
ValueMap PaymentTarget::fields() const
{
    return {
        {u"kind"_s, paymentKindName(_kind)},
        {u"businessId"_s, _businessId},
        {u"sourceId"_s, _sourceId},
        {u"parentId"_s, _parentId},
    };
}

bool PaymentTarget::matches(const Value &map) const
{
    if (!map.isMap())
        return false;
    const ValueMap own = fields();
    // Keys of the map beyond these are ignored; a missing one fails, as find() then gives null.
    return std::all_of(own.begin(), own.end(), [&map](const ValueMap::Entry &entry) {
        const Value *value = map.map().find(entry.first);
        return value && *value == entry.second;
    });
}

QString PaymentPaths::ledgers()
{
    return u"payment_ledgers"_s;
}

// This and the paths built on it join ids as they are. A "/" inside one would add a segment and
// name another document, which is what PaymentTarget::validate() rules out.
QString PaymentPaths::ledger(const QString &ownerId)
{
    return ledgers() + u'/' + ownerId;
}

QString PaymentPaths::account(const PaymentTarget &target)
{
    return ledger(target.ownerId()) + u"/accounts/"_s + target.accountId();
}

QString PaymentPaths::entries(const QString &ownerId)
{
    return ledger(ownerId) + u"/entries"_s;
}

QString PaymentPaths::entry(const QString &ownerId, const QString &entryId)
{
    return entries(ownerId) + u'/' + entryId;
}

QString PaymentPaths::profile(const QString &uid)
{
    return UserSchema::path(uid);
}

QString PaymentPaths::staffGrant(const QString &ownerId, const QString &phoneE164)
{
    return StaffGrantSchema::tenantGrantPath(ownerId, phoneE164);
}

QString PaymentPaths::queue(const QString &queueId)
{
    return QueueSchema::path(queueId);
}

QString PaymentPaths::token(const QString &queueId, const QString &tokenNumber)
{
    // The number as the ledger holds it, unparsed: the target has checked it is one segment.
    return TokenSchema::collectionPath(queueId) + u'/' + tokenNumber;
}

QString PaymentPaths::diagnosticBill(const PaymentTarget &target)
{
    return DiagnosticPaths::bill(target.businessId(), target.sourceId());
}

QString PaymentPaths::pharmacyDraft(const PaymentTarget &target)
{
    return PharmacyBillingSchema::draft(target.ownerId(), target.sourceId());
}

// The bill id is not part of the target. It comes from the draft by way of
// PaymentAccountView::pharmacyBillIdOf(), so the draft has to be loaded before the bill.
QString PaymentPaths::pharmacyBill(const PaymentTarget &target, const QString &billId)
{
    return PharmacyBillingSchema::bill(target.ownerId(), billId);
}

PaymentReceipt::PaymentReceipt(QString id, Value data)
    : _id(std::move(id))
    , _data(std::move(data))
{
    // operation() and method() read _data, which is set by now. They come after the map, version
    // and date tests, and a failure there leaves them uncalled.
    const bool wellFormed = _data.isMap() && _data[u"schemaVersion"].toNumber() == 1.0
        && _data[u"createdAt"].isTimestamp()
        && (operation() == u"payment" || operation() == u"refund")
        && (method() == u"cash" || method() == u"upi" || method() == kOnlinePaymentMethod);
    if (!wellFormed)
        throw FormatError(PaymentText::unconfirmedReceipt);
    const std::optional<qint64> amount = _data[u"amountPaise"].toInt();
    // The two errors differ on purpose of the value: -1 or an amount that is not whole is a bad
    // amount, while 0 is reported as an unconfirmed receipt below.
    if (!amount || *amount < 0 || *amount > PaymentTotals::kMaxTotalPaise)
        throw FormatError(PaymentText::badAmount);
    if (*amount == 0)
        throw FormatError(PaymentText::unconfirmedReceipt);
}

const QString &PaymentReceipt::operation() const
{
    return _data[u"operation"].text();
}

bool PaymentReceipt::isRefund() const
{
    return operation() == u"refund";
}

const QString &PaymentReceipt::method() const
{
    return _data[u"method"].text();
}

// The constructor has refused a receipt without an amount, so a missing one never shows up here as
// 0.
qint64 PaymentReceipt::amountPaise() const
{
    return _data[u"amountPaise"].toInt().value_or(0);
}

Timestamp PaymentReceipt::createdAt() const
{
    return _data[u"createdAt"].toTimestamp().value_or(Timestamp());
}

// Not tested by the constructor: an entry without a text here is still a valid receipt. An empty
// text is returned as it is, not as "-".
QString PaymentReceipt::actorUid() const
{
    const Value &uid = _data[u"actorUid"];
    return uid.isText() ? uid.text() : u"-"_s;
}

// The constructor does not ask for this key, nor for "sourceAmountPaise" or "accountId", so
// callers of these three have to expect none.
std::optional<QString> PaymentReceipt::billId() const
{
    return _data[u"billId"].toText();
}

std::optional<qint64> PaymentReceipt::sourceAmountPaise() const
{
    return _data[u"sourceAmountPaise"].toInt();
}

std::optional<QString> PaymentReceipt::accountId() const
{
    return _data[u"accountId"].toText();
}

bool PaymentReceipt::belongsTo(const PaymentTarget &target) const
{
    // Both tests are needed, as joined ids can coincide: queue "a__b" with token "c" and queue "a"
    // with token "b__c" both give "consultation__a__b__c", and only the separate fields tell them
    // apart. A receipt without an account id equals no target's.
    return accountId() == target.accountId() && target.matches(_data);
}

PaymentAccountView::PaymentAccountView(PaymentTarget target, QString billId, QString patientName,
                                       qint64 amountPaise, PaymentTotals totals, bool legacyPaid,
                                       bool canCollect, bool needsFeeFinalization,
                                       std::optional<Value> tokenView)
    : _target(std::move(target))
    , _billId(std::move(billId))
    , _patientName(std::move(patientName))
    , _amountPaise(amountPaise)
    , _totals(totals)
    , _legacyPaid(legacyPaid)
    , _canCollect(canCollect)
    , _needsFeeFinalization(needsFeeFinalization)
    , _tokenView(std::move(tokenView))
{ }

// Builds the view in two stages: first it refuses documents that are not this target's or cannot
// be billed, then it decides whether the counter may collect. A refusal throws and gives no view;
// a bill that merely cannot be collected now still gives one, with canCollect false.
PaymentAccountView PaymentAccountView::fromConsultation(const PaymentTarget &target,
                                                        const std::optional<Value> &queue,
                                                        const std::optional<Value> &token,
                                                        const PaymentTotals &totals)
{
    const Value business(target.businessId());
    // An absent token is read as an empty Value, so that the one condition below can test queue,
    // token and billing together.
    const TokenDocument t = TokenDocument::fromMap(token.value_or(Value()));
    // `!queue` has to stand before the first use of `*queue`. The business is compared on both
    // documents, since a queue of this clinic does not prove that the token is its own.
    if (!queue || (*queue)[u"businessId"] != business || !token
        || t.toValue()[TokenSchema::Field::businessId] != business
        || !t.billing().value_or(Value()).isMap())
        throw StateError(u"इस पुराने टोकन में सत्यापित बिल नहीं है। पहले बिल की जाँच करें; paid "
                         u"निशान को रसीद नहीं माना जाएगा।"_s);
    // Taken only after the billing has proved to be a map.
    const BillingSnapshot bill = t.bill();
    // Stops the whole view, not only the collecting, while a partial refund of an online payment
    // is under review.
    if (t.onlinePaymentStatus() == u"refund_review")
        throw StateError(u"ऑनलाइन भुगतान का आंशिक रिफंड जाँच में है। अभी दोबारा शुल्क प्राप्त न "
                         u"करें।"_s);
    if (bill.kind() == BillingKind::visitor)
        throw StateError(u"इस विजिटर का मेडिकल बिल नहीं बनता।"_s);

    // Tests billed on the token are collected with the fee: 30000 paise for the consultation and
    // 15000 for tests make 45000.
    const qint64 amount = bill.consultationPaise() + bill.diagnosticPaise();
    // The token says "paid" but the ledger has no revision yet. The mark is only passed on as a
    // flag; it adds nothing to the money received, so the balance still shows the full bill.
    const bool legacyPaid = t.paymentStatus() == u"paid" && totals.revision == 0;
    const bool needsFinalization = requiresConsultationFeeFinalization(t.toValue());
    // For a token with an online payment and a bill of 50000: 50000 received and nothing refunded
    // leaves canCollect as it was. 60000 received and 10000 refunded also nets 50000, yet turns it
    // off because of the refund.
    const qint64 net = totals.receivedPaise - totals.refundedPaise;
    bool canCollect = !needsFinalization;
    // A cancelled token takes nothing. An online payment settles the bill by itself; the
    // counter takes nothing more unless the account shows exactly that bill paid and untouched.
    if (t.hasStatus(TokenStatus::cancelled)
        || (!t.onlinePaymentIntentId().isNull() && (net != amount || totals.refundedPaise != 0)))
        canCollect = false;
    // A consultation has no bill id of its own; the token number takes its place.
    return PaymentAccountView(target, target.sourceId(), t.customerName().text(), amount, totals,
                              legacyPaid, canCollect, needsFinalization,
                              tokenViewOf(target, *queue, t.toValue(), bill));
}

// A missing bill and another account's bill fail with different texts. Unlike a consultation, a
// bill that passes can be collected at once: there is no fee to finalize, no paid mark from a
// token and no token view.
PaymentAccountView PaymentAccountView::fromDiagnosticBill(const PaymentTarget &target,
                                                          const std::optional<Value> &bill,
                                                          const PaymentTotals &totals)
{
    if (!bill)
        throw StateError(PaymentText::diagnosticBillMissing);
    const DiagnosticBill saved = DiagnosticBill::fromMap(*bill);
    // The bill checks itself against its own referral only; that it is this account's bill,
    // of this clinic and this order, is the ledger's to check.
    if (saved.businessId() != target.businessId() || saved.orderId() != target.sourceId())
        throw StateError(PaymentText::diagnosticBillMismatch);
    // A name that is not a text leaves the patient's name empty; it does not stop the payment.
    const Value name = saved.order().patient()[u"name"];
    return PaymentAccountView(target, saved.billId(), name.isText() ? name.text() : QString(),
                              saved.totalPaise(), totals, false, true, false, std::nullopt);
}

// Gives the id needed to load the bill, from the draft alone. fromPharmacyBill() derives it again
// instead of taking it from its caller, so the view carries the id that the draft names.
QString PaymentAccountView::pharmacyBillIdOf(const PaymentTarget &target,
                                             const std::optional<Value> &draft)
{
    namespace F = PharmacyBillingSchema::DraftField;
    const Value latest = draft ? (*draft)[F::latestBillId] : Value();
    // The id becomes a path segment under the store's bills: one that could name another
    // document is no bill of this draft.
    if (!draft || (*draft)[F::businessId] != Value(target.businessId()) || !latest.isText()
        || !isValidId(latest.text()) || latest.text() == u"." || latest.text() == u"..")
        throw StateError(PaymentText::pharmacyBillMissing);
    return latest.text();
}

// Fails in three steps, each with its own text: the draft names no usable bill, the named bill is
// not there, or it is there but belongs to another target or still has unpriced items.
PaymentAccountView PaymentAccountView::fromPharmacyBill(const PaymentTarget &target,
                                                        const std::optional<Value> &draft,
                                                        const std::optional<Value> &bill,
                                                        const PaymentTotals &totals)
{
    const QString billId = pharmacyBillIdOf(target, draft);
    if (!bill)
        throw StateError(PaymentText::pharmacySavedBillMissing);
    const PharmacyBill saved = PharmacyBill::fromData(billId, *bill);
    // A price still missing would be collected as free: the store issues a corrected bill
    // first, and the earlier one stays as it was.
    if (saved.pharmacyUid() != target.ownerId() || saved.encounterId() != target.sourceId()
        || saved.businessId() != target.businessId() || saved.unpricedCount() != 0)
        throw StateError(PaymentText::pharmacyBillNotPayable);
    return PaymentAccountView(target, billId, saved.prescription().patientName(),
                              saved.totalPaise(), totals, false, true, false, std::nullopt);
}

// Negative when more was refunded than received; the two methods below allow for that.
qint64 PaymentAccountView::netPaise() const
{
    return _totals.receivedPaise - _totals.refundedPaise;
}

// With a bill of 50000, a net of 30000 leaves a balance of 20000 and no credit; a net of 60000
// leaves no balance and a credit of 10000. At most one of the two is above zero.
qint64 PaymentAccountView::balancePaise() const
{
    return std::max<qint64>(0, _amountPaise - netPaise());
}

qint64 PaymentAccountView::creditPaise() const
{
    return std::max<qint64>(0, netPaise() - _amountPaise);
}

// True only for a plain consultation fee without tests. It reads the bill back from the token
// view, so a pharmacy or diagnostic account, which has none, gives false.
bool PaymentAccountView::isSimpleConsultation() const
{
    if (_target.kind() != PaymentKind::consultation || !_tokenView)
        return false;
    try {
        // Throws for a map that is no valid snapshot. A StateError then counts as "not simple"; an
        // error of another type goes on to the caller.
        const BillingSnapshot bill = BillingSnapshot::fromMap((*_tokenView)[u"billing"]);
        // The sum is compared with the view's own amount, so a snapshot that disagrees with what
        // is being collected is not taken for a simple one.
        return bill.kind() == BillingKind::consultation && bill.tests().empty()
            && bill.consultationPaise() + bill.diagnosticPaise() == _amountPaise;
    } catch (const StateError &) {
        return false;
    }
}

// Works on the digits and never on a floating-point number, so no paisa is lost to rounding. Space
// around the text is dropped; "12.", ".5", "-5" and "1,000" are refused. "0" gives 0, which
// validate() later refuses as an entry's amount.
qint64 parsePaymentPaise(const QString &text)
{
    // [0-9], not \d: the pattern must not take other scripts' digits.
    static const QRegularExpression rupees(
        QRegularExpression::anchoredPattern(u"([0-9]{1,7})(?:\\.([0-9]{1,2}))?"_s));
    const QRegularExpressionMatch match = rupees.match(text.trimmed());
    if (!match.hasMatch())
        throw FormatError(PaymentText::rupeeForm);
    const qint64 whole = match.captured(1).toLongLong();
    // Pads on the right: "12.5" has the fraction "5", which becomes "50" and gives 1250; unpadded
    // it would give 1205. With no fraction the empty capture becomes "00".
    const QString fraction = match.captured(2).leftJustified(2, u'0');
    return whole * 100 + fraction.toLongLong();
}

// Covers the request's own values only; the ids of its target are tested by
// PaymentTarget::validate(), a separate call.
void PaymentRecordRequest::validate() const
{
    // anchoredPattern (\A…\z): "$" would also take a final line break into the entry's id.
    static const QRegularExpression operationPattern(
        QRegularExpression::anchoredPattern(u"[A-Za-z0-9_-]{1,128}"_s));
    // Measured after trimming because payload() sends the trimmed texts: a note of spaces counts
    // as empty, and a refund with such a note is refused.
    const QString trimmedReference = reference.trimmed();
    const QString trimmedNote = note.trimmed();
    // A UPI payment of a consultation fee may go without a reference; every other UPI entry,
    // and every UPI refund, needs one to be traced.
    const bool referenceOptional = !isRefund() && target.kind() == PaymentKind::consultation;
    // Cash never needs a reference. By UPI, a consultation payment without one passes, while a
    // diagnostic payment or any refund without one fails. A refund also needs a note, and its
    // refundOf may hold no "/", being the id of an entry.
    const bool valid = operationPattern.match(operationId).hasMatch() && amountPaise >= 1
        && amountPaise <= kMaxEntryPaise && trimmedReference.size() <= kMaxReferenceLength
        && trimmedNote.size() <= kMaxNoteLength
        && !(method == PaymentMethod::upi && trimmedReference.isEmpty() && !referenceOptional)
        && !(isRefund() && (trimmedNote.isEmpty() || refundOf.contains(u'/')));
    if (!valid)
        throw FormatError(PaymentText::badInput);
}

// One flat map, the target's keys beside the entry's own; fromPayload() reads the same names. The
// account id is not sent, as it follows from the target. Reference and note come back trimmed.
ValueMap PaymentRecordRequest::payload() const
{
    return {
        {u"ownerId"_s, target.ownerId()},
        {u"kind"_s, paymentKindName(target.kind())},
        {u"businessId"_s, target.businessId()},
        {u"sourceId"_s, target.sourceId()},
        {u"parentId"_s, target.parentId()},
        {u"operationId"_s, operationId},
        {u"amountPaise"_s, amountPaise},
        {u"method"_s, paymentMethodName(method)},
        {u"reference"_s, reference.trimmed()},
        {u"note"_s, note.trimmed()},
        {u"refundOf"_s, refundOf},
        {u"expectedBillId"_s, expectedBillId},
        {u"expectedAmountPaise"_s, expectedAmountPaise},
    };
}

// The reverse of payload(), with every key required: a plain payment still has to bring "refundOf"
// as a text, "" if need be. Nothing is checked beyond types and the names of kind and method, so
// both validate() calls are still to come.
PaymentRecordRequest PaymentRecordRequest::fromPayload(const Value &payload)
{
    PaymentRecordRequest request {PaymentTarget::fromPayload(payload)};
    const QString &bad = PaymentText::badInput;
    request.operationId = textOf(payload, u"operationId", bad);
    request.amountPaise = intOf(payload, u"amountPaise");
    const std::optional<PaymentMethod> method
        = paymentMethodFromName(textOf(payload, u"method", bad));
    if (!method)
        throw FormatError(bad);
    request.method = *method;
    request.reference = textOf(payload, u"reference", bad);
    request.note = textOf(payload, u"note", bad);
    request.refundOf = textOf(payload, u"refundOf", bad);
    request.expectedBillId = textOf(payload, u"expectedBillId", bad);
    // Must be a whole number like "amountPaise", but no range is tested for it, here or in
    // validate().
    request.expectedAmountPaise = intOf(payload, u"expectedAmountPaise");
    return request;
}

} // namespace parvelo
