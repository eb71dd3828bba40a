/*
 * Reads payment ledgers from Firestore and sends the writes to the back end as secure actions. The
 * asynchronous operations share one pattern: capture the identity with _session(), wait, then call
 * _same() before the answer is used, so data fetched for one user is not handed to the next.
 * load() works inside a transaction, where _loadIn() checks access, reads the account and then the
 * bill behind it. record() and finalizeConsultationFee() send their action first and then read the
 * result back from the store. watchAccess() applies the same access rule continuously, with its
 * listeners sharing one AccessWatch.
 */
#include "services/payments/payment_ledger_service.h"

#include "models/payments/ledger_access.h"
#include "models/queue/token_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/store/query_spec.h"
#include "platform/store/store_exception.h"
#include "services/api/secure_api.h"
#include "services/shell/live_stream.h"

#include <QObject>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// receipts() asks for one document more than this, so the extra one can tell whether another page
// exists.
constexpr int kReceiptPageSize = 100;
constexpr std::chrono::seconds kAccessRecheck {30};

// Ids that name a document by themselves: anything else could address another document.
bool isDocumentId(const QString &id)
{
    // A slash separates the segments of a store path, so an id such as "a/b" would change which
    // document the path reaches.
    return !id.isEmpty() && !id.contains(u'/');
}

// The closures keep a reference to auth but their own copies of secureAction, so auth has to live
// as long as the service that stores these connections.
PaymentLedgerService::Connections connectionsOf(AuthClient &auth, SecureActionCall secureAction)
{
    PaymentLedgerService::Connections connections;
    connections.identity = [&auth]() -> std::optional<PaymentIdentity> {
        const std::optional<AuthUser> user = auth.currentUser();
        if (!user)
            return std::nullopt;
        return PaymentIdentity {user->uid, user->phoneNumber};
    };
    connections.idTokenChanges = [&auth](std::function<void()> onChange, std::function<void()>) {
        return auth.idTokenChanges(
            [onChange = std::move(onChange)](const std::optional<AuthUser> &) { onChange(); });
    };
    connections.recordPayment = [secureAction](ValueMap payload) {
        return secureAction(u"recordPayment"_s, std::move(payload));
    };
    connections.finalizeConsultationFee = [secureAction](ValueMap payload) {
        return secureAction(u"finalizeConsultationFee"_s, std::move(payload));
    };
    return connections;
}

// The live access decision of one watchAccess stream: three confirmed documents and the last
// value delivered. It evaluates from scratch every time, so no stale grant outlives a change.
struct AccessWatch
{
    const PaymentLedgerService *service = nullptr;
    PaymentIdentity identity;
    QString ownerId;
    bool pharmacy = false;
    std::function<void(bool)> onValue;
    PaymentAccessDocuments seen;
    std::optional<bool> delivered;
    bool closed = false;

    // Runs after each document, token or timer event. The decision is rebuilt from the identity
    // and the slots in seen, and any exception on the way turns into a refusal.
    void evaluate()
    {
        bool allowed = false;
        try {
            // Throws when the user has changed since the watch began, which the catch below turns
            // into false even if the documents still grant access.
            service->_same(identity);
            allowed = isDocumentId(ownerId)
                && evaluatePaymentLedgerAccess(identity, ownerId, pharmacy, seen).allowed();
        } catch (...) {
            allowed = false;
        }
        // An empty delivered equals neither true nor false, so the first decision is always passed
        // on, a refusal included. After that a repeated decision stays silent: false, false, true
        // reaches the caller as false, true.
        if (closed || delivered == allowed)
            return;
        // Stored before the callback, so an evaluate() triggered from inside onValue compares
        // against the new decision and does not deliver it twice.
        delivered = allowed;
        onValue(allowed);
    }
};

} // namespace

QString paymentError(std::exception_ptr error)
{
    // Rethrowing is the way to get the concrete type back out of an exception_ptr. A null pointer
    // throws nothing and falls through to the fixed text at the end, as does any type not caught
    // by name.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SecureApiException &e) {
        return e.message();
    } catch (const StateError &e) {
        return e.message();
    } catch (const FormatError &e) {
        return e.message();
    } catch (...) { }
    return u"भुगतान की पुष्टि नहीं हुई। इंटरनेट और अनुमति जाँचें। रसीद की जाँच किए बिना दोबारा "
           u"पैसे न लें।"_s;
}

PaymentLedgerService::PaymentLedgerService(Firestore &firestore, AuthClient &auth,
                                           TimerFactory &timers, const Clock &clock,
                                           SecureActionCall secureAction)
    : PaymentLedgerService(firestore, timers, clock, connectionsOf(auth, std::move(secureAction)))
{ }

PaymentLedgerService::PaymentLedgerService(Firestore &firestore, TimerFactory &timers,
                                           const Clock &clock, Connections connections)
    : _firestore(firestore)
    , _timers(timers)
    , _clock(clock)
    , _connections(std::move(connections))
{ }

std::optional<QString> PaymentLedgerService::currentUid() const
{
    const std::optional<PaymentIdentity> identity = _connections.identity();
    return identity ? std::optional<QString>(identity->uid) : std::nullopt;
}

PaymentIdentity PaymentLedgerService::_session() const
{
    std::optional<PaymentIdentity> identity = _connections.identity();
    if (!identity)
        throw StateError(u"भुगतान के लिए फिर लॉगिन करें।"_s);
    return std::move(*identity);
}

void PaymentLedgerService::_same(const PaymentIdentity &identity) const
{
    // The left side is an optional: with nobody signed in it is empty, differs from every identity
    // and therefore throws as well.
    if (_connections.identity() != identity)
        throw StateError(u"लॉगिन बदल गया है। भुगतान स्क्रीन दोबारा खोलें।"_s);
}

DocumentReference PaymentLedgerService::_ledger(const QString &ownerId) const
{
    return _firestore.doc(PaymentPaths::ledger(ownerId));
}

// Fails by exception and returns nothing on success, so callers must await it before they read
// anything else of the ledger. The identity is compared before the read, after it and once more
// after the decision.
QCoro::Task<void> PaymentLedgerService::_access(Transaction transaction, PaymentIdentity identity,
                                                QString ownerId, bool pharmacy) const
{
    _same(identity);
    if (!isDocumentId(ownerId))
        throw FormatError(PaymentText::badIdentity);
    std::vector<DocumentReference> refs {_firestore.doc(PaymentPaths::profile(identity.uid))};
    // A pharmacy ledger or the user's own ledger is decided from the user's profile alone. Only
    // another owner's ledger needs that owner's profile and, if the user has a phone number, the
    // staff grant stored under it.
    const bool otherBusiness = !pharmacy && ownerId != identity.uid;
    if (otherBusiness) {
        refs.push_back(_firestore.doc(PaymentPaths::profile(ownerId)));
        if (identity.phoneNumber)
            refs.push_back(
                _firestore.doc(PaymentPaths::staffGrant(ownerId, *identity.phoneNumber)));
    }
    auto reading = transaction.getAll(std::move(refs));
    const std::vector<DocumentSnapshot> documents = co_await reading;
    _same(identity);
    // Turns a position in the answer into an optional value. A document that was not requested and
    // one that does not exist both come out as none: for one's own ledger only slot 0 can be
    // filled, and slots 1 and 2 are past the end.
    const auto slot = [&documents](std::size_t i) -> std::optional<Value> {
        if (i < documents.size() && documents[i].exists())
            return documents[i].data();
        return std::nullopt;
    };
    // The positions follow the order in which refs was filled: own profile, owner's profile, staff
    // grant. Changing that order would feed one document into another's place in the decision.
    evaluatePaymentLedgerAccess(identity, ownerId, pharmacy, {slot(0), slot(1), slot(2)}).require();
    _same(identity);
}

// Each payment kind keeps its bill elsewhere, so each has its own reads and its own factory.
// Missing documents are passed on as none, which leaves their treatment to PaymentAccountView.
// Whatever is neither pharmacy nor diagnostic is read as a consultation.
QCoro::Task<PaymentAccountView> PaymentLedgerService::_source(Transaction transaction,
                                                              PaymentTarget target,
                                                              PaymentTotals totals) const
{
    if (target.kind() == PaymentKind::pharmacy) {
        // The draft names the latest bill, so the two reads cannot go together.
        auto readingDraft = transaction.get(_firestore.doc(PaymentPaths::pharmacyDraft(target)));
        const DocumentSnapshot draft = co_await readingDraft;
        const QString billId = PaymentAccountView::pharmacyBillIdOf(target, draft.dataIfExists());
        auto readingBill
            = transaction.get(_firestore.doc(PaymentPaths::pharmacyBill(target, billId)));
        const DocumentSnapshot bill = co_await readingBill;
        co_return PaymentAccountView::fromPharmacyBill(target, draft.dataIfExists(),
                                                       bill.dataIfExists(), totals);
    }
    if (target.kind() == PaymentKind::diagnostic) {
        auto readingBill = transaction.get(_firestore.doc(PaymentPaths::diagnosticBill(target)));
        const DocumentSnapshot bill = co_await readingBill;
        co_return PaymentAccountView::fromDiagnosticBill(target, bill.dataIfExists(), totals);
    }
    // Both paths follow from the target alone, so one getAll fetches them together. The answer
    // keeps the request's order: the queue at 0, the token at 1.
    auto reading = transaction.getAll(
        {_firestore.doc(PaymentPaths::queue(target.parentId())),
         _firestore.doc(PaymentPaths::token(target.parentId(), target.sourceId()))});
    const std::vector<DocumentSnapshot> documents = co_await reading;
    co_return PaymentAccountView::fromConsultation(target, documents.at(0).dataIfExists(),
                                                   documents.at(1).dataIfExists(), totals);
}

// The closure in the returned Subscription holds the only lasting strong reference to the watch.
// The listeners and the timer hold weak ones, so an event that arrives after the watch is gone
// does nothing.
Subscription PaymentLedgerService::watchAccess(const QString &ownerId, bool pharmacy,
                                               std::function<void(bool)> onValue)
{
    auto watch = std::make_shared<AccessWatch>();
    watch->service = this;
    // Throws when nobody is signed in, before any listener or timer has been started, so there is
    // nothing to undo.
    watch->identity = _session();
    watch->ownerId = ownerId;
    watch->pharmacy = pharmacy;
    watch->onValue = std::move(onValue);

    const std::weak_ptr<AccessWatch> weak = watch;
    const auto evaluate = [weak] {
        if (const auto w = weak.lock())
            w->evaluate();
    };
    auto tokenSubscription
        = std::make_shared<Subscription>(_connections.idTokenChanges(evaluate, [weak] {
              // When the token stream fails, the documents seen so far no longer count. The slots
              // are emptied first, so the evaluation that follows runs without any of them, and
              // each slot stays empty until its document reports again.
              if (const auto w = weak.lock()) {
                  w->seen = {};
                  w->evaluate();
              }
          }));

    // Only a confirmed server snapshot fills a slot: a cached or pending grant must never
    // open the ledger.
    using Live = LiveDocument<std::optional<Value>>;
    // Follows one document into the slot named by the member pointer, so the same callback serves
    // the profile, the business and the grant.
    const auto follow
        = [this, weak](const QString &path, std::optional<Value> PaymentAccessDocuments::*slot) {
              return std::make_shared<Subscription>(Live::follow(
                  liveSource(_firestore.doc(path), MetadataChanges::Include),
                  [](const DocumentSnapshot &snapshot) { return snapshot.dataIfExists(); },
                  LiveOptions::confirmed(),
                  [weak, slot](const Live &live) {
                      const auto w = weak.lock();
                      const LivePhase phase = live.phase();
                      // The end of the stream leaves the slot as it was.
                      if (!w || phase == LivePhase::ended)
                          return;
                      // A phase other than ready empties the slot, so a document that can no
                      // longer be confirmed stops supporting a grant. A ready phase may also carry
                      // none, when the server confirms that the document does not exist.
                      w->seen.*slot = phase == LivePhase::ready ? *live.value() : std::nullopt;
                      w->evaluate();
                  }));
          };
    std::vector<std::shared_ptr<Subscription>> documents {
        follow(PaymentPaths::profile(watch->identity.uid), &PaymentAccessDocuments::profile)};
    // Mirrors the choice of documents in _access(); the two must change together, or the live
    // decision and the one made in load() would drift apart. With an invalid owner id only the own
    // profile is followed, and evaluate() answers false.
    if (!pharmacy && ownerId != watch->identity.uid && isDocumentId(ownerId)) {
        documents.push_back(
            follow(PaymentPaths::profile(ownerId), &PaymentAccessDocuments::business));
        if (watch->identity.phoneNumber)
            documents.push_back(
                follow(PaymentPaths::staffGrant(ownerId, *watch->identity.phoneNumber),
                       &PaymentAccessDocuments::grant));
    }

    // The timer notices a change of user that no document or token event reported.
    std::shared_ptr<Timer> timer(_timers.createTimer());
    QObject::connect(timer.get(), &Timer::timeout, timer.get(), evaluate);
    timer->start(kAccessRecheck);

    // Marks the watch closed before anything is stopped, so an evaluation set off during the
    // teardown can no longer reach onValue. The closure also keeps the timer and the subscriptions
    // alive until then.
    return Subscription([watch, timer, tokenSubscription, documents]() mutable {
        watch->closed = true;
        timer->stop();
        tokenSubscription->cancel();
        for (const auto &document : documents)
            document->cancel();
    });
}

QCoro::Task<PaymentAccountView> PaymentLedgerService::load(PaymentTarget target)
{
    target.validate();
    const PaymentIdentity identity = _session();
    // Firestore may run a transaction body again after a conflict. The lambda therefore captures
    // the target and identity by value, and _loadIn() does nothing but read.
    auto running = _firestore.runTransaction<PaymentAccountView>(
        [this, target, identity](Transaction transaction) {
            return _loadIn(transaction, target, identity);
        });
    PaymentAccountView view = co_await running;
    // The user may have changed while the transaction was finishing, after the last comparison
    // inside _loadIn().
    _same(identity);
    co_return view;
}

// The order is fixed: access is settled before any ledger data is read, and the account comes
// before the bill because its totals go into the view. All reads share one transaction, so account
// and bill belong to the same state.
QCoro::Task<PaymentAccountView> PaymentLedgerService::_loadIn(Transaction transaction,
                                                              PaymentTarget target,
                                                              PaymentIdentity identity) const
{
    auto checking = _access(transaction, identity, target.ownerId(), target.isPharmacy());
    co_await checking;
    auto reading = transaction.get(_firestore.doc(PaymentPaths::account(target)));
    const DocumentSnapshot account = co_await reading;
    _same(identity);
    // Only an existing account can mismatch. An account without a document yet passes on to the
    // totals, so a bill can be shown before its first payment.
    if (account.exists() && !target.matches(account.data()))
        throw StateError(PaymentText::accountMismatch);
    const PaymentTotals totals = PaymentTotals::fromData(account.data());
    auto sourcing = _source(transaction, target, totals);
    PaymentAccountView view = co_await sourcing;
    _same(identity);
    co_return view;
}

QCoro::Task<PaymentReceiptPage> PaymentLedgerService::receipts(PaymentReceiptQuery query)
{
    const PaymentIdentity identity = _session();
    if (!isDocumentId(query.ownerId))
        throw FormatError(PaymentText::badIdentity);
    Query entries = _firestore.collection(PaymentPaths::entries(query.ownerId));
    if (query.accountId)
        entries = entries.where(u"accountId"_s, WhereOp::isEqualTo, *query.accountId);
    if (query.start)
        entries = entries.where(u"createdAt"_s, WhereOp::isGreaterThanOrEqualTo, *query.start);
    if (query.end)
        entries = entries.where(u"createdAt"_s, WhereOp::isLessThan, *query.end);
    // The document id settles ties between entries with the same createdAt. Without it their order
    // would be open, and a cursor placed between them could repeat or skip a receipt.
    entries = entries.orderBy(u"createdAt"_s, true)
                  .orderBy(documentIdField(), true)
                  .limit(kReceiptPageSize + 1);
    // The cursor is positioned by the sort fields above, so it fits only a query with the same
    // ordering, and the caller should keep the same filters from page to page.
    if (query.cursor)
        entries = entries.startAfterDocument(*query.cursor);
    // Offline, only the cache could answer: that is the refusal of a cached page.
    std::optional<QuerySnapshot> answer;
    try {
        auto reading = entries.get(Source::Server);
        answer = co_await reading;
    } catch (const StoreException &e) {
        // Only "unavailable" is absorbed and leaves answer empty; other store errors go to the
        // caller unchanged.
        if (e.code() != storecode::unavailable)
            throw;
    }
    // Comes before the offline check, so a changed login is reported as such even when the read
    // failed too.
    _same(identity);
    if (!answer || answer->metadata().isFromCache)
        throw StateError(u"रसीदें सर्वर से जाँची नहीं जा सकीं।"_s);
    const QuerySnapshot &snapshot = *answer;

    PaymentReceiptPage page;
    const std::vector<DocumentSnapshot> &docs = snapshot.docs();
    // With 101 documents returned, 100 become receipts, the cursor is docs[99] and more is true;
    // the document left over opens the next page. With exactly 100, all are shown and more is
    // false.
    const std::size_t count = std::min<std::size_t>(docs.size(), kReceiptPageSize);
    for (std::size_t i = 0; i < count; ++i)
        page.receipts.emplace_back(docs[i].id(), docs[i].data());
    if (count > 0)
        page.cursor = docs[count - 1];
    page.more = docs.size() > std::size_t(kReceiptPageSize);
    co_return page;
}

// The operation id doubles as the id of the ledger entry. That lets the caller repeat the
// identical request after an unclear failure and look for the same entry again.
QCoro::Task<PaymentReceipt> PaymentLedgerService::record(PaymentRecordRequest request)
{
    request.target.validate();
    request.validate();
    const PaymentIdentity identity = _session();
    auto sending = _connections.recordPayment(request.payload());
    const ValueMap reply = co_await sending;
    _same(identity);
    // The reply must name the entry that was asked for; otherwise the receipt read below might not
    // belong to this request.
    if (reply[u"entryId"] != Value(request.operationId))
        throw StateError(u"रसीद की पहचान की पुष्टि नहीं हुई। उसी अनुरोध से फिर जाँचें।"_s);
    // The reply is not shown as a receipt. What the caller gets is the stored entry, and if it
    // cannot be confirmed the operation fails although the action may have been carried out.
    auto reading = loadReceipt(request.target.ownerId(), request.operationId);
    PaymentReceipt receipt = co_await reading;
    _same(identity);
    co_return receipt;
}

QCoro::Task<PaymentAccountView> PaymentLedgerService::finalizeConsultationFee(PaymentTarget target,
                                                                              QString patientId)
{
    target.validate();
    if (target.kind() != PaymentKind::consultation)
        throw StateError(u"यह परामर्श बिल नहीं है।"_s);
    const PaymentIdentity identity = _session();
    // A source id that is not a token id yields no number and so no address; tokenActionPayload()
    // receives that together with the text for a bad identity.
    const std::optional<qint64> number = TokenSchema::parseTokenId(target.sourceId());
    ValueMap payload = tokenActionPayload(
        number ? TokenAddress::of(target.businessId(), target.parentId(), *number) : std::nullopt,
        PaymentText::badIdentity);
    payload.insert(u"patientId"_s, patientId);
    auto sending = _connections.finalizeConsultationFee(std::move(payload));
    co_await sending;
    _same(identity);
    // The reply's content is not used: the view comes from a new transaction that sees the settled
    // fee. load() captures and compares the identity itself, so no further check follows.
    auto loading = load(target);
    PaymentAccountView view = co_await loading;
    co_return view;
}

QCoro::Task<PaymentReceipt> PaymentLedgerService::loadReceipt(QString ownerId, QString entryId)
{
    const PaymentIdentity identity = _session();
    if (!isDocumentId(ownerId) || !isDocumentId(entryId))
        throw FormatError(PaymentText::badIdentity);
    // Offline, only the cache could answer, and a cached entry is no confirmation: staff are
    // sent to retry the same request rather than to take the money again.
    std::optional<DocumentSnapshot> entry;
    try {
        auto reading = _firestore.doc(PaymentPaths::entry(ownerId, entryId)).get(Source::Server);
        entry = co_await reading;
    } catch (const StoreException &e) {
        if (e.code() != storecode::unavailable)
            throw;
    }
    _same(identity);
    // Refuses when the store was unreachable, when the entry does not exist, and when the snapshot
    // comes from the cache or still holds local writes. Only what the server has stored counts as
    // proof of payment.
    if (!entry || !entry->exists() || entry->metadata().isFromCache
        || entry->metadata().hasPendingWrites)
        throw StateError(u"रसीद की पुष्टि नहीं मिली। इसी अनुरोध से फिर जाँचें।"_s);
    co_return PaymentReceipt(entry->id(), entry->data());
}

QString PaymentLedgerService::newOperationId() const
{
    // A document reference made without an id gets a generated one locally, so this works without
    // a network.
    return _firestore.collection(PaymentPaths::ledgers()).doc().id();
}

} // namespace parvelo
