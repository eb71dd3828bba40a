/*
 * Sends the patient being served away for tests and later brings that patient back into the queue.
 * createOrder() validates its input, picks the next waiting patient outside a transaction and lets
 * _createIn() park the token and store the referral in one commit, choosing again when that
 * patient is gone. returnToQueue() reverses this through _returnIn(). Both capture the session at
 * the start, compare it again after their store reads, and read the referral back from the server
 * for their result. Bad input ends in an ArgumentError, unsuitable stored state in a StateError.
 */
#include "services/diagnostics/diagnostic_referral_service.h"

#include "models/business/business_clock.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/diagnostics/diagnostic_referral_builder.h"
#include "models/queue/follow_up_service.h"
#include "models/queue/queue_document.h"
#include "models/queue/queue_schema.h"
#include "models/queue/queue_transition.h"
#include "models/queue/token_document.h"
#include "models/queue/token_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "services/consultation/encounter_service.h"
#include "services/queue/queue_selection.h"
#include "services/queue/queue_transition_service.h"

#include <QSet>

#include <utility>

using namespace Qt::StringLiterals;

// Named rather than anonymous: unity batches put several services into one unit.
namespace parvelo::diagnostic_referral_detail {

using Access = DiagnosticClinicAccess;

const QString kDuplicateTest = u"The same test is listed more than once."_s;
const QString kTestCount = u"Choose between 1 and 30 tests."_s;
const QString kReviewOrder = u"Review the patient, test list and instructions."_s;
const QString kQueueInactive = u"Open an active clinic queue before continuing."_s;
const QString kQueueChanged = u"The queue changed. Reopen this patient before prescribing tests."_s;
const QString kQueueChanging = u"The queue is changing. Wait a moment and try again."_s;
const QString kTokenUnavailable = u"This patient token is unavailable."_s;
const QString kConfirmPatient
    = u"Confirm the selected patient before prescribing tests. Reopen the test form."_s;
const QString kReferralReview = u"The test referral needs review."_s;
const QString kPendingReferral = u"This patient already has a pending test referral."_s;
const QString kPricesChanged
    = u"The clinic test prices changed. Reopen the test form and review the current prices."_s;
const QString kIdExists = u"This referral identifier already exists. Reopen the queue."_s;
const QString kReferralNotLoaded
    = u"The saved referral could not be loaded. Reopen the test counter."_s;
const QString kReturnReferralMissing = u"This test referral is unavailable."_s;
const QString kReturnOtherClinic = u"The referral does not belong to this clinic."_s;
const QString kPatientUnavailable = u"The referred patient is unavailable."_s;
const QString kReferralChanged = u"The patient referral changed. Reopen the counter."_s;
const QString kReturnNotLoaded = u"The referral could not be loaded."_s;

// kTestCount spells this limit out for the user, so the two have to change together.
constexpr qsizetype kMaxOrderTests = 30;
// Counted in UTF-16 units after trimming: 1000 pass, 1001 are refused.
constexpr qsizetype kMaxInstructions = 1000;
// Passes of createOrder()'s loop. When the fourth one also asks for a new choice, the call ends
// with kQueueChanging.
constexpr int kOrderAttempts = 4;

// A field that holds something other than text gives false, whatever is expected.
bool hasText(const Value &document, QStringView key, QStringView expected)
{
    return document[key].isText() && document[key].text() == expected;
}

// The lower-cased names in order, joined so that no two different lists compare equal.
QString namesKey(const QStringList &names)
{
    // Case is ignored but order counts: "CBC", "Sugar" has the same key as "cbc", "sugar", while
    // "Sugar", "CBC" has another.
    QStringList lowered;
    lowered.reserve(names.size());
    for (const QString &name : names)
        lowered.append(name.toLower());
    return lowered.join(QChar(u'\0'));
}

// The "\1" marks a test without a text name, or a field that is not a list, so damaged data shows
// up as a difference instead of being skipped.
QString storedNamesKey(const Value &tests)
{
    QStringList names;
    for (const Value &test : tests.list())
        names.append(test[u"testName"].isText() ? test[u"testName"].text() : u"\1"_s);
    return tests.isList() ? namesKey(names) : u"\1"_s;
}

} // namespace parvelo::diagnostic_referral_detail

namespace parvelo {

namespace detail_ns = diagnostic_referral_detail;

DiagnosticReferralService::DiagnosticReferralService(Firestore &firestore, AuthClient &auth,
                                                     const Clock &clock)
    : _firestore(firestore)
    , _auth(auth)
    , _clock(clock)
    , _access(firestore, auth)
{ }

// Plain pointers for the transaction bodies, which run without a pointer to the service. The three
// objects themselves must outlive every running task.
DiagnosticReferralService::Handles DiagnosticReferralService::_handles() const
{
    return {&_firestore, &_auth, &_clock};
}

QCoro::Task<void> DiagnosticReferralService::requireAccess(QString businessId, bool ownerOnly)
{
    return _access.requireAccess(std::move(businessId), ownerOnly);
}

DocumentReference DiagnosticReferralService::orderReference(const QString &businessId,
                                                            const QString &orderId) const
{
    // Both ids pass requireId() before they become part of a document path. returnToQueue()
    // depends on this call for its id check, since _returnIn() builds the same path without one.
    DiagnosticClinicAccess::requireId(orderId);
    DiagnosticClinicAccess::requireId(businessId);
    return _firestore.doc(DiagnosticPaths::order(businessId, orderId));
}

// What one createOrder() call asks for. It is filled before the first attempt and then shared as
// const, so every attempt and every rerun of a transaction works from the same values.
struct DiagnosticReferralService::OrderRequest
{
    Session session;
    QString businessId;
    QString queueId;
    QString dateKey;
    /// The queue's day, for the queue's own writer.
    std::optional<QueueDay> day;
    qint64 tokenNumber = 0;
    // The queue revision the caller's screen was showing; it goes to the queue's writer as part of
    // the expectation.
    qint64 expectedRevision = 0;
    QString instructions;
    // As returned by _testNames(): cleaned, in the caller's order and without repeats.
    QStringList names;
    // The price list the caller saw, compared with the stored one before the referral is written.
    std::vector<DiagnosticCatalogEntry> catalog;
    DocumentReference queueRef;
    DocumentReference tokenRef;
    DocumentReference catalogRef;
};

// What one attempt found out before its transaction began. Each pass of the loop makes a new one;
// reruns of that pass's transaction share it.
struct DiagnosticReferralService::OrderAttempt
{
    // The queue's count as read before the next patient was chosen.
    qint64 totalIssued = 0;
    /// The next patient chosen outside the transaction; none when nobody waits.
    std::optional<DocumentReference> next;
};

// Refuses an empty list and more than 30 names, then cleans each one. Repeats are judged on the
// lower-cased clean name, so "CBC" next to "cbc" throws, while the result keeps the case as typed.
QStringList DiagnosticReferralService::_testNames(const QStringList &names)
{
    if (names.isEmpty() || names.size() > detail_ns::kMaxOrderTests)
        throw ArgumentError(detail_ns::kTestCount);
    QStringList trimmed;
    QSet<QString> seen;
    for (const QString &name : names) {
        const QString clean = DiagnosticCatalogEntry::testNameOf(Value(name));
        if (seen.contains(clean.toLower()))
            throw ArgumentError(detail_ns::kDuplicateTest);
        seen.insert(clean.toLower());
        trimmed.append(clean);
    }
    return trimmed;
}

void DiagnosticReferralService::_requireOpenDay(const QueueDay &day, Timestamp now)
{
    // Only a day after the current business date is refused: tomorrow's queue throws, today's and
    // yesterday's pass.
    if (day.date() > businessDate(now))
        throw StateError(DiagnosticReferralText::noClinicDay);
}

// Returns the queue's fields once it belongs to this clinic and day and is running. A paused queue
// passes only with `allowPaused`, which _returnIn() sets so that a patient can come back during a
// pause.
ValueMap DiagnosticReferralService::_queueData(const DocumentSnapshot &queue,
                                               const QString &businessId, const QString &dateKey,
                                               bool allowPaused)
{
    const std::optional<Value> data = DiagnosticClinicAccess::confirmed(queue);
    // A missing document gets an empty status and so ends in the same refusal as a queue that is
    // not running.
    const QString status = data ? QueueDocument::fromMap(*data).status() : QString();
    const bool running
        = status == QueueStatus::active || (allowPaused && status == QueueStatus::paused);
    if (!data || !detail_ns::hasText(*data, QueueSchema::Field::businessId, businessId)
        || !detail_ns::hasText(*data, QueueSchema::Field::date, dateKey) || !running)
        throw StateError(detail_ns::kQueueInactive);
    // storedAmount() is called for its check alone and the numbers are dropped, so a damaged
    // counter stops the work before the queue is moved.
    for (QStringView counter :
         {QueueSchema::Field::currentToken, QueueSchema::Field::transitionRevision,
          QueueSchema::Field::totalIssued, QueueSchema::Field::completedTokens})
        DiagnosticCatalogEntry::storedAmount((*data)[counter]);
    return data->map();
}

QCoro::Task<DiagnosticReferral>
DiagnosticReferralService::createOrder(QueueDay day, Value catalog, qint64 expectedCurrentToken,
                                       qint64 expectedTransitionRevision, QString instructions,
                                       QStringList testNames, qint64 tokenNumber)
{
    // Clinic and queue ids both come from the day, so a caller cannot pair one clinic with another
    // clinic's queue.
    const QString businessId = day.businessId();
    const QString queueId = day.id();
    const Handles handles = _handles();
    auto request = std::make_shared<OrderRequest>();
    request->names = _testNames(testNames);
    request->catalog = DiagnosticCatalogEntry::listOf(catalog);
    request->instructions = instructions.trimmed();
    // The order must be for the patient being served: token 7 with an expected current token of 8
    // is refused here, before anything is read.
    if (request->instructions.size() > detail_ns::kMaxInstructions || tokenNumber <= 0
        || tokenNumber != expectedCurrentToken || expectedTransitionRevision < 0)
        throw ArgumentError(detail_ns::kReviewOrder);
    DiagnosticClinicAccess::requireId(businessId);
    _requireOpenDay(day, _clock.now());
    request->dateKey = day.key();
    request->day = day;
    // Taken before the first read. Every later session check compares with this one, so a change
    // of user during an await ends the call.
    request->session = DiagnosticClinicAccess::session(_auth);
    request->businessId = businessId;
    request->queueId = queueId;
    request->tokenNumber = tokenNumber;
    request->expectedRevision = expectedTransitionRevision;
    request->queueRef = _firestore.doc(QueueSchema::path(queueId));
    request->tokenRef = _firestore.doc(TokenSchema::path(queueId, tokenNumber));
    request->catalogRef = _firestore.doc(DiagnosticPaths::catalog(businessId));
    const std::shared_ptr<const OrderRequest> fixed = request;

    std::optional<Created> created;
    // Only a retry outcome leads to another pass; an exception from any step leaves the loop at
    // once.
    for (int attempt = 0; attempt < detail_ns::kOrderAttempts && !created; ++attempt) {
        // Read from the server rather than a local cache, so the choice of the next patient starts
        // from the store's present queue.
        auto readingQueue = fixed->queueRef.get(Source::Server);
        const DocumentSnapshot queue = co_await readingQueue;
        DiagnosticClinicAccess::requireSameSession(*handles.auth, fixed->session);
        const ValueMap queueData = _queueData(queue, businessId, fixed->dateKey);
        auto chosen = std::make_shared<OrderAttempt>();
        // Kept from before the choice below, so a token issued in the meantime can be noticed: 12
        // here against 13 inside the transaction means the choice did not consider everyone.
        chosen->totalIssued = DiagnosticCatalogEntry::storedAmount(
            queueData.value(QueueSchema::Field::totalIssued));
        auto choosing = nextWaitingCandidate(fixed->queueRef, tokenNumber);
        const std::optional<DocumentSnapshot> next = co_await choosing;
        DiagnosticClinicAccess::requireSameSession(*handles.auth, fixed->session);
        if (next)
            chosen->next = next->reference();
        const std::shared_ptr<const OrderAttempt> attemptInfo = chosen;
        // The store may run the body more than once when documents change under it. It captures
        // pointers and shared const data, so a rerun starts from the same input.
        auto running = handles.firestore->runTransaction<Created>(
            [handles, fixed, attemptInfo](Transaction transaction) {
                return _createIn(handles, std::move(transaction), fixed, attemptInfo);
            });
        Created outcome = co_await running;
        if (!outcome.retry)
            created = std::move(outcome);
    }
    if (!created)
        throw StateError(detail_ns::kQueueChanging);

    DiagnosticClinicAccess::requireSameSession(*handles.auth, fixed->session);
    const DocumentReference orderRef
        = handles.firestore->doc(DiagnosticPaths::order(businessId, created->orderId));
    // The order is committed by now, and a failure from here on does not undo it. Repeating the
    // same request can then find the parked token and yield the same order.
    auto reading = orderRef.get(Source::Server);
    const DocumentSnapshot stored = co_await reading;
    DiagnosticClinicAccess::requireSameSession(*handles.auth, fixed->session);
    const std::optional<Value> data = DiagnosticClinicAccess::confirmed(stored);
    if (!data)
        throw StateError(detail_ns::kReferralNotLoaded);
    // The next patient comes from the transaction's outcome, not from the stored referral; it is
    // empty when nobody was called or the order was a repeat.
    co_return DiagnosticReferral::fromMap(*data, created->nextPatient);
}

// Does the reads, then the queue's move, then the referral's write, all in one transaction. It
// ends in one of three ways without throwing: choose again, an order that already existed, or a
// new order. A throw abandons every write made so far.
QCoro::Task<DiagnosticReferralService::Created>
DiagnosticReferralService::_createIn(Handles handles, Transaction transaction,
                                     std::shared_ptr<const OrderRequest> request,
                                     std::shared_ptr<const OrderAttempt> attempt)
{
    using Access = DiagnosticClinicAccess;
    const OrderRequest &r = *request;
    auto checking = Access::checkIn(handles.firestore, handles.auth, transaction, r.businessId,
                                    r.session, true);
    const ValueMap profile = co_await checking;
    // The chosen next patient is read with the rest: the queue's rule decides on all of them.
    std::vector<DocumentReference> refs {r.queueRef, r.tokenRef, r.catalogRef};
    // The results keep this order: 0 queue, 1 token, 2 catalog, and 3 the next patient. Index 3
    // exists only when one was chosen, so it is read under the same condition below.
    if (attempt->next)
        refs.push_back(*attempt->next);
    auto reading = transaction.getAll(std::move(refs));
    const std::vector<DocumentSnapshot> read = co_await reading;
    Access::requireSameSession(*handles.auth, r.session);

    const ValueMap queue = _queueData(read.at(0), r.businessId, r.dateKey);
    const DocumentSnapshot &tokenSnapshot = read.at(1);
    const TokenDocument token = TokenDocument::fromSnapshot(tokenSnapshot);
    if (!tokenSnapshot.exists() || token.tokenNumber() != r.tokenNumber)
        throw StateError(detail_ns::kTokenUnavailable);
    // This refusal and the next come before the test for a repeated order, so a repeated request
    // has to pass them too.
    if (requiresConsultationFeeFinalization(token.toValue()))
        throw StateError(kFeeFinalizationFirst);
    if (EncounterService::requiresPatientLink(token.toValue()))
        throw StateError(detail_ns::kConfirmPatient);

    // The token is already parked, which is normal when an earlier call committed but its answer
    // was lost. If the open referral matches this request, its id is returned and nothing is
    // written; otherwise the patient has another referral pending.
    if (token.isAwaitingTests()) {
        const Value &openId = token.diagnosticOrderId();
        const QString openText = openId.text();
        // A stored id names a document path: a damaged one is for a person to look at.
        if (!openId.isText() || openText.isEmpty() || openText != openText.trimmed()
            || openText.contains(u'/'))
            throw StateError(detail_ns::kReferralReview);
        auto readingOpen = transaction.get(
            handles.firestore->doc(DiagnosticPaths::order(r.businessId, openText)));
        const DocumentSnapshot open = co_await readingOpen;
        Access::requireSameSession(*handles.auth, r.session);
        const Value &referral = open.data();
        // User, queue, token, status, instructions and test names must all agree. Prices are not
        // compared, so a price change since the first call does not turn a repeat into an error.
        const bool repeated = open.exists() && referral[u"createdBy"] == Value(r.session.uid)
            && referral[u"queueId"] == Value(r.queueId)
            && referral[u"tokenNumber"] == Value(r.tokenNumber)
            && referral[u"status"] == Value(DiagnosticStatus::awaitingTests)
            && referral[u"instructions"] == Value(r.instructions)
            && detail_ns::storedNamesKey(referral[u"tests"]) == detail_ns::namesKey(r.names);
        if (!repeated)
            throw StateError(detail_ns::kPendingReferral);
        co_return Created {false, openText, Value()};
    }

    // Counts the referrals of one token: a stored 0 gives revision 1, a stored 2 gives 3. The
    // revision goes into the order id, which sets a second referral of the same patient apart from
    // the first.
    const qint64 revision = DiagnosticCatalogEntry::storedAmount(token.diagnosticRevision()) + 1;
    const QString orderId = diagnosticOrderId(r.queueId, r.tokenNumber, revision);
    // Every read comes before the first write.
    const DocumentReference orderRef
        = handles.firestore->doc(DiagnosticPaths::order(r.businessId, orderId));
    auto readingOrder = transaction.get(orderRef);
    const DocumentSnapshot existing = co_await readingOrder;
    Access::requireSameSession(*handles.auth, r.session);
    // Hands the queue's writer the documents exactly as this transaction read them, along with
    // what was known when the next patient was chosen.
    QueueRead queueRead;
    queueRead.queue = QueueDocument::fromMap(Value(queue));
    queueRead.token = token;
    queueRead.issuedBefore = attempt->totalIssued;
    if (attempt->next) {
        // A chosen patient whose document no longer matches counts as taken: choose again.
        const DocumentSnapshot &next = read.at(3);
        const std::optional<qint64> number = tokenNumberOf(next.data());
        // Set even if the check below fails. Chosen without a candidate means the patient was
        // lost, which differs from nobody waiting, where both stay unset.
        queueRead.candidateChosen = true;
        // The number in the document must also give its id, so a token stored under another
        // number's id is not called.
        if (next.exists() && number && TokenSchema::tokenId(*number) == next.id()) {
            queueRead.candidate = TokenDocument::fromSnapshot(next);
            queueRead.candidateNumber = *number;
        }
    }
    // Written now and committed only if the transaction ends without a refusal below.
    const QueueTransition parked = QueueTransitionService::moveForTests(
        transaction, *handles.firestore, *r.day,
        QueueExpectation {r.tokenNumber, r.expectedRevision, u"Owner"_s},
        QueueMove::parkForTests({orderId, revision}), queueRead);
    // Returned instead of thrown, so createOrder() can tell it from a real refusal and start over
    // with a fresh queue and choice.
    if (parked.refusal == QueueRefusal::reselect)
        co_return Created {true, {}, Value()};
    if (!parked.allowed())
        throw StateError(detail_ns::kQueueChanged);

    const std::vector<DiagnosticCatalogEntry> stored
        = DiagnosticCatalogEntry::storedIn(read.at(2).exists(), read.at(2).data());
    // The whole lists are compared, so even an entry added for a test that is not on this order
    // refuses it.
    if (stored != r.catalog)
        throw StateError(detail_ns::kPricesChanged);
    DiagnosticReferralBuilder builder(r.businessId, orderId, r.queueId, r.dateKey, r.tokenNumber,
                                      revision, r.session.uid);
    builder.tests(r.names, stored);
    // The id contains a new revision, so a document already stored under it does not belong to
    // this request and must not be overwritten.
    if (existing.exists())
        throw StateError(detail_ns::kIdExists);
    builder.clinic(profile).patient(token).instructions(r.instructions);
    const DiagnosticReferral referral = builder.build();
    Access::requireSameSession(*handles.auth, r.session);

    // Commits together with the parked token, so the token does not point to an order that was not
    // stored.
    transaction.set(orderRef, Value(referral.toMap()));
    co_return Created {false, orderId, parked.called ? parked.called->toValue() : Value()};
}

// May be repeated: a referral already returned is left as it is and simply read back, provided its
// queue still passes the checks.
QCoro::Task<DiagnosticReferral> DiagnosticReferralService::returnToQueue(QString businessId,
                                                                         QString orderId)
{
    const Handles handles = _handles();
    const Session session = DiagnosticClinicAccess::session(_auth);
    const DocumentReference orderRef = orderReference(businessId, orderId);
    auto running = handles.firestore->runTransaction<void>(
        [handles, businessId, orderId, session](Transaction transaction) {
            return _returnIn(handles, std::move(transaction), businessId, orderId, session);
        });
    co_await running;
    DiagnosticClinicAccess::requireSameSession(*handles.auth, session);
    // returnedAt is set by the store at commit, so the finished referral has to be read again
    // after the transaction.
    auto reading = orderRef.get(Source::Server);
    const DocumentSnapshot stored = co_await reading;
    DiagnosticClinicAccess::requireSameSession(*handles.auth, session);
    const std::optional<Value> data = DiagnosticClinicAccess::confirmed(stored);
    if (!data)
        throw StateError(detail_ns::kReturnNotLoaded);
    co_return DiagnosticReferral::fromMap(*data);
}

// Finds the queue and the token through the referral itself, then marks it returned and moves the
// token back in one commit. No next patient is chosen here, so unlike _createIn() it has no retry
// outcome.
QCoro::Task<void> DiagnosticReferralService::_returnIn(Handles handles, Transaction transaction,
                                                       QString businessId, QString orderId,
                                                       Session session)
{
    using Access = DiagnosticClinicAccess;
    auto checking
        = Access::checkIn(handles.firestore, handles.auth, transaction, businessId, session, false);
    co_await checking;
    const DocumentReference orderRef
        = handles.firestore->doc(DiagnosticPaths::order(businessId, orderId));
    auto reading = transaction.get(orderRef);
    const DocumentSnapshot order = co_await reading;
    Access::requireSameSession(*handles.auth, session);
    if (!order.exists())
        throw StateError(detail_ns::kReturnReferralMissing);
    const DiagnosticReferral referral = DiagnosticReferral::fromMap(order.data());
    // The document's own clinic and order id must match the path it was read from before its queue
    // and token are used.
    if (!referral.isOf(businessId, orderId))
        throw StateError(detail_ns::kReturnOtherClinic);
    const QString queueId = referral.queueId();
    const QueueDay day = referralQueueDay(businessId, queueId);
    _requireOpenDay(day, handles.clock->now());
    const QString dateKey = day.key();

    const DocumentReference queueRef = handles.firestore->doc(QueueSchema::path(queueId));
    const DocumentReference tokenRef
        = handles.firestore->doc(TokenSchema::path(queueId, referral.tokenNumber()));
    auto readingQueue = transaction.getAll({queueRef, tokenRef});
    const std::vector<DocumentSnapshot> read = co_await readingQueue;
    Access::requireSameSession(*handles.auth, session);
    // The last argument lets a paused queue through; one that is neither active nor paused is
    // refused.
    const ValueMap queue = _queueData(read.at(0), businessId, dateKey, true);
    const TokenDocument token = TokenDocument::fromSnapshot(read.at(1));
    if (!read.at(1).exists() || token.tokenNumber() != referral.tokenNumber())
        throw StateError(detail_ns::kPatientUnavailable);
    // A repeated return ends here without a write. It comes after the queue and token checks, so
    // it still fails when those do.
    if (referral.status() == DiagnosticStatus::returned)
        co_return;
    if (referral.status() != DiagnosticStatus::awaitingTests)
        throw StateError(detail_ns::kReferralChanged);
    Access::requireSameSession(*handles.auth, session);

    // Only these three fields are merged into the stored referral; its patient, tests and prices
    // stay as they were.
    ValueMap referralChanges;
    referralChanges.insert(u"status"_s, DiagnosticStatus::returned);
    referralChanges.insert(u"returnedAt"_s, FieldValue::serverTimestamp());
    referralChanges.insert(u"returnedBy"_s, session.uid);
    transaction.set(orderRef, Value(std::move(referralChanges)), SetOptions {true});
    // The return is guarded by the queue as read here; it moves the revision for every desk.
    const QueueDocument queueDocument = QueueDocument::fromMap(Value(queue));
    // No candidate is set, as a return does not call anybody from the waiting list.
    QueueRead queueRead;
    queueRead.queue = queueDocument;
    queueRead.token = token;
    // The expectation is built from the queue just read, not from what a screen showed as in
    // createOrder(). The order id and revision tie the move to this referral rather than to any
    // later one of the same token.
    const QueueTransition back = QueueTransitionService::moveForTests(
        transaction, *handles.firestore, day, QueueIntent::of(day, queueDocument, {}).expected,
        QueueMove::returnFromTests(referral.tokenNumber(),
                                   {orderId, referral.diagnosticRevision()}),
        queueRead);
    // Throwing also discards the referral change queued above, so it is not marked returned while
    // its patient stays parked.
    if (!back.allowed())
        throw StateError(detail_ns::kReferralChanged);
}

} // namespace parvelo
