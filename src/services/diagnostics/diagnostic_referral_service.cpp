#include "services/diagnostics/diagnostic_referral_service.h"

#include "models/accounts/account_standing.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/queue/follow_up_service.h"
#include "models/queue/queue_document.h"
#include "models/queue/queue_schema.h"
#include "models/queue/queue_transition.h"
#include "models/queue/token_document.h"
#include "models/queue/token_schema.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "services/consultation/encounter_service.h"
#include "services/queue/queue_selection.h"
#include "services/queue/queue_transition_service.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <utility>

using namespace Qt::StringLiterals;

// Named rather than anonymous: unity batches put several services into one unit.
namespace parvelo::diagnostic_referral_detail {

using Session = DiagnosticReferralService::Session;

const QString kSignIn = u"Sign in again before continuing."_s;
const QString kSessionChanged = u"Your session changed. Reopen the clinic."_s;
const QString kBadId = u"The clinic or test identifier is invalid."_s;
const QString kOwnerOnly = u"Only the doctor can prescribe or configure tests."_s;
const QString kClinicInactive = u"This clinic account is not active. Contact the administrator."_s;
const QString kStaffPhone = u"A verified staff mobile number is required."_s;
const QString kNoCounterAccess = u"The doctor has not enabled your test-counter access."_s;
const QString kBadAmount = u"The saved counter or test amount is invalid."_s;
const QString kBadTestName = u"Each test name must contain 1 to 150 characters."_s;
const QString kTooManyCatalogTests = u"Choose up to 500 clinic tests."_s;
const QString kBadDocument = u"The saved test document is invalid."_s;
const QString kBadPrice = u"Each clinic test needs a valid saved price."_s;
const QString kDuplicateTest = u"The same test is listed more than once."_s;
const QString kCatalogReview = u"The clinic test catalog needs review."_s;
const QString kCatalogChanged = u"The clinic test catalog changed. Reload it before saving."_s;

const QString kTestCount = u"Choose between 1 and 30 tests."_s;
const QString kReviewOrder = u"Review the patient, test list and instructions."_s;
const QString kNoClinicDay = u"The test referral must belong to an existing clinic day."_s;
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
const QString kBillTooLarge = u"The test bill total is too large."_s;
const QString kIdExists = u"This referral identifier already exists. Reopen the queue."_s;
const QString kRegistrationNumber = u"Review the doctor registration number in the clinic profile "
                                    u"(maximum 80 characters)."_s;
const QString kNameMissing = u"The patient name is missing."_s;
const QString kReferralNotLoaded
    = u"The saved referral could not be loaded. Reopen the test counter."_s;

const QString kBillReferralMissing = u"The saved test referral is unavailable."_s;
const QString kBillOtherClinic = u"The test referral belongs to another clinic."_s;
const QString kNothingToBill
    = u"None of these tests are available at this clinic. Print the test slip."_s;
const QString kBillReview = u"The saved test bill needs review."_s;
const QString kBillNotLoaded
    = u"The saved test bill could not be loaded. Retry from this referral."_s;
const QString kReturnReferralMissing = u"This test referral is unavailable."_s;
const QString kReturnOtherClinic = u"The referral does not belong to this clinic."_s;
const QString kPatientUnavailable = u"The referred patient is unavailable."_s;
const QString kReferralChanged = u"The patient referral changed. Reopen the counter."_s;
const QString kReturnNotLoaded = u"The referral could not be loaded."_s;

constexpr qsizetype kMaxCatalogTests = 500;
constexpr qsizetype kMaxOrderTests = 30;
constexpr qsizetype kMaxTestName = 150;
constexpr qsizetype kMaxInstructions = 1000;
constexpr qsizetype kMaxRegistrationNumber = 80;
constexpr qint64 kMaxPricePaise = 100'000'000;
constexpr qint64 kMaxBillPaise = 1'000'000'000;
constexpr int kOrderAttempts = 4;

Session sessionOf(const AuthClient &auth)
{
    const std::optional<AuthUser> user = auth.currentUser();
    if (!user)
        throw StateError(kSignIn);
    return Session {user->uid, user->phoneNumber};
}

void requireSameSession(const AuthClient &auth, const Session &session)
{
    const std::optional<AuthUser> user = auth.currentUser();
    if (!user || user->uid != session.uid || user->phoneNumber != session.phone)
        throw StateError(kSessionChanged);
}

bool hasText(const Value &document, QStringView key, QStringView expected)
{
    return document[key].isText() && document[key].text() == expected;
}

/// A read that may decide something: a cached answer or one carrying this client's own
/// unsent writes is no confirmation, so it counts as missing.
std::optional<Value> confirmed(const DocumentSnapshot &snapshot)
{
    if (!snapshot.exists() || snapshot.metadata().isFromCache
        || snapshot.metadata().hasPendingWrites)
        return std::nullopt;
    return snapshot.data();
}

// The lower-cased names in order, joined so that no two different lists compare equal.
QString namesKey(const QStringList &names)
{
    QStringList lowered;
    lowered.reserve(names.size());
    for (const QString &name : names)
        lowered.append(name.toLower());
    return lowered.join(QChar(u'\0'));
}

QString storedNamesKey(const Value &tests)
{
    QStringList names;
    for (const Value &test : tests.list())
        names.append(test[u"testName"].isText() ? test[u"testName"].text() : u"\1"_s);
    return tests.isList() ? namesKey(names) : u"\1"_s;
}

QString textOf(const Value &map, QStringView key, const QString &fallback = {})
{
    const Value &value = map[key];
    if (value.isText())
        return value.text().trimmed();
    if (value.isInt())
        return QString::number(*value.toInt());
    if (value.isDouble())
        return QString::number(*value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return fallback;
}

void checkSameClinic(const DiagnosticReferral &referral, const QString &businessId,
                     const QString &orderId, const QString &message)
{
    if (!referral.field(u"businessId").isText() || referral.businessId() != businessId
        || !referral.field(u"orderId").isText() || referral.orderId() != orderId)
        throw StateError(message);
}

QCoro::Task<ValueMap> access(Firestore *firestore, const AuthClient *auth, Transaction transaction,
                             QString businessId, Session session, bool ownerOnly)
{
    DiagnosticReferralService::_id(businessId);
    requireSameSession(*auth, session);
    const bool doctor = session.uid == businessId;
    if (ownerOnly && !doctor)
        throw StateError(kOwnerOnly);

    // The staff documents are read together with the profile; the checks still go in the
    // rule's order, so the clinic's own standing is refused first.
    static const QRegularExpression phonePattern(u"^\\+[1-9][0-9]{7,14}$"_s);
    const bool staffPhone
        = !doctor && session.phone && phonePattern.match(*session.phone).hasMatch();
    std::vector<DocumentReference> refs {firestore->doc(UserSchema::path(businessId))};
    if (staffPhone) {
        refs.push_back(firestore->doc(UserSchema::path(session.uid)));
        refs.push_back(firestore->doc(StaffGrantSchema::assignmentPath(*session.phone)));
        refs.push_back(firestore->doc(DiagnosticPaths::staff(businessId, *session.phone)));
    }
    auto reading = transaction.getAll(std::move(refs));
    const std::vector<DocumentSnapshot> documents = co_await reading;
    requireSameSession(*auth, session);

    const Value profile = documents.at(0).data();
    if (!documents.at(0).exists() || !hasText(profile, u"role", u"owner")
        || !hasText(profile, u"status", u"active") || isAccountSuspended(profile))
        throw StateError(kClinicInactive);
    if (doctor)
        co_return profile.map();
    if (!staffPhone)
        throw StateError(kStaffPhone);

    const Value staff = documents.at(1).data();
    const Value assignment = documents.at(2).data();
    const Value grant = documents.at(3).data();
    const bool enabled = documents.at(1).exists() && hasText(staff, u"role", u"staff")
        && hasText(staff, u"status", u"active") && hasText(staff, u"businessId", businessId)
        && !isAccountSuspended(staff) && documents.at(2).exists()
        && hasText(assignment, u"businessId", businessId) && documents.at(3).exists()
        && grant[u"schemaVersion"] == Value(1) && hasText(grant, u"phoneE164", *session.phone)
        && grant[u"enabled"].isTrue();
    if (!enabled)
        throw StateError(kNoCounterAccess);
    requireSameSession(*auth, session);
    co_return profile.map();
}

QCoro::Task<void> accessOnly(Firestore *firestore, const AuthClient *auth, Transaction transaction,
                             QString businessId, Session session, bool ownerOnly)
{
    auto checking = access(firestore, auth, std::move(transaction), std::move(businessId),
                           std::move(session), ownerOnly);
    co_await checking;
}

/// The stored catalogue's items, validated; a document of another schema is for a person.
ValueList storedCatalog(const DocumentSnapshot &catalog)
{
    if (catalog.exists() && catalog[u"schemaVersion"] != Value(1))
        throw StateError(kCatalogReview);
    const Value &items = catalog[u"items"];
    return DiagnosticReferralService::_catalog(items.isNull() ? Value(ValueList {}) : items);
}

QCoro::Task<void> saveCatalogIn(Firestore *firestore, const AuthClient *auth,
                                Transaction transaction, QString businessId, Session session,
                                DocumentReference catalogRef, ValueList loaded, ValueList items)
{
    auto checking = access(firestore, auth, transaction, businessId, session, true);
    co_await checking;
    auto reading = transaction.get(catalogRef);
    const DocumentSnapshot catalog = co_await reading;
    if (!DiagnosticReferralService::_sameItems(storedCatalog(catalog), loaded))
        throw StateError(kCatalogChanged);
    requireSameSession(*auth, session);
    ValueMap document;
    document.insert(u"schemaVersion"_s, 1);
    document.insert(u"items"_s, Value(std::move(items)));
    document.insert(u"updatedAt"_s, FieldValue::serverTimestamp());
    document.insert(u"updatedBy"_s, session.uid);
    transaction.set(catalogRef, Value(std::move(document)));
}

} // namespace parvelo::diagnostic_referral_detail

namespace parvelo {

namespace detail_ns = diagnostic_referral_detail;

DiagnosticReferralService::DiagnosticReferralService(Firestore &firestore, AuthClient &auth,
                                                     const Clock &clock)
    : _firestore(firestore)
    , _auth(auth)
    , _clock(clock)
{ }

DiagnosticReferralService::Handles DiagnosticReferralService::_handles() const
{
    return {&_firestore, &_auth, &_clock};
}

DiagnosticReferralService::Session DiagnosticReferralService::_session() const
{
    return detail_ns::sessionOf(_auth);
}

void DiagnosticReferralService::_sameSession(const Session &session) const
{
    detail_ns::requireSameSession(_auth, session);
}

void DiagnosticReferralService::_id(const QString &value)
{
    if (value.isEmpty() || value != value.trimmed() || value.contains(u'/'))
        throw ArgumentError(detail_ns::kBadId);
}

DocumentReference DiagnosticReferralService::_clinic(const QString &businessId) const
{
    _id(businessId);
    return _firestore.doc(DiagnosticPaths::clinic(businessId));
}

qint64 DiagnosticReferralService::_integer(const Value &value, qint64 maximum)
{
    if (value.isNull())
        return 0;
    const std::optional<qint64> number = value.toInt();
    if (!number || *number < 0 || *number > maximum)
        throw StateError(detail_ns::kBadAmount);
    return *number;
}

QString DiagnosticReferralService::_testName(const Value &value)
{
    const QString name = value.text().trimmed();
    if (!value.isText() || name.isEmpty() || name.size() > detail_ns::kMaxTestName)
        throw ArgumentError(detail_ns::kBadTestName);
    return name;
}

QCoro::Task<ValueMap> DiagnosticReferralService::_access(Transaction transaction,
                                                         QString businessId, Session session,
                                                         bool ownerOnly) const
{
    return detail_ns::access(&_firestore, &_auth, std::move(transaction), std::move(businessId),
                             std::move(session), ownerOnly);
}

QCoro::Task<void> DiagnosticReferralService::requireAccess(QString businessId, bool ownerOnly)
{
    const Handles handles = _handles();
    const Session session = _session();
    auto running = handles.firestore->runTransaction<void>(
        [handles, businessId, session, ownerOnly](Transaction transaction) {
            return detail_ns::accessOnly(handles.firestore, handles.auth, std::move(transaction),
                                         businessId, session, ownerOnly);
        });
    co_await running;
}

ValueList DiagnosticReferralService::_catalog(const Value &items)
{
    if (!items.isList() || qsizetype(items.list().size()) > detail_ns::kMaxCatalogTests)
        throw ArgumentError(detail_ns::kTooManyCatalogTests);
    ValueList result;
    result.reserve(items.list().size());
    QSet<QString> seen;
    for (const Value &item : items.list()) {
        if (!item.isMap())
            throw StateError(detail_ns::kBadDocument);
        const QString name = _testName(item[u"testName"]);
        const Value &price = item[u"pricePaise"];
        if (!price.isInt())
            throw ArgumentError(detail_ns::kBadPrice);
        const qint64 paise = _integer(price, detail_ns::kMaxPricePaise);
        const QString key = name.toLower();
        if (seen.contains(key))
            throw ArgumentError(detail_ns::kDuplicateTest);
        seen.insert(key);
        result.emplace_back(ValueMap {{u"testName"_s, name}, {u"pricePaise"_s, paise}});
    }
    return result;
}

bool DiagnosticReferralService::_sameItems(const ValueList &left, const ValueList &right)
{
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i][u"testName"] != right[i][u"testName"]
            || left[i][u"pricePaise"] != right[i][u"pricePaise"])
            return false;
    }
    return true;
}

QCoro::Task<void> DiagnosticReferralService::saveCatalog(QString businessId, Value loadedItems,
                                                         Value newItems)
{
    ValueList items = _catalog(newItems);
    ValueList loaded = _catalog(loadedItems);
    const Handles handles = _handles();
    const Session session = _session();
    _clinic(businessId);
    const DocumentReference catalogRef = _firestore.doc(DiagnosticPaths::catalog(businessId));
    auto running = handles.firestore->runTransaction<void>([=](Transaction transaction) {
        return detail_ns::saveCatalogIn(handles.firestore, handles.auth, std::move(transaction),
                                        businessId, session, catalogRef, loaded, items);
    });
    co_await running;
}

DocumentReference DiagnosticReferralService::orderReference(const QString &businessId,
                                                            const QString &orderId) const
{
    _id(orderId);
    _clinic(businessId);
    return _firestore.doc(DiagnosticPaths::order(businessId, orderId));
}

DocumentReference DiagnosticReferralService::billReference(const QString &businessId,
                                                           const QString &orderId) const
{
    _id(orderId);
    _clinic(businessId);
    return _firestore.doc(DiagnosticPaths::bill(businessId, orderId));
}

struct DiagnosticReferralService::OrderRequest
{
    Session session;
    QString businessId;
    QString queueId;
    QString dateKey;
    /// The queue's day, for the queue's own writer.
    std::optional<QueueDay> day;
    qint64 tokenNumber = 0;
    qint64 expectedRevision = 0;
    QString instructions;
    QStringList names;
    ValueList catalog;
    DocumentReference queueRef;
    DocumentReference tokenRef;
    DocumentReference catalogRef;
};

struct DiagnosticReferralService::OrderAttempt
{
    qint64 totalIssued = 0;
    /// The next patient chosen outside the transaction; none when nobody waits.
    std::optional<DocumentReference> next;
};

QStringList DiagnosticReferralService::_testNames(const QStringList &names)
{
    if (names.isEmpty() || names.size() > detail_ns::kMaxOrderTests)
        throw ArgumentError(detail_ns::kTestCount);
    QStringList trimmed;
    QSet<QString> seen;
    for (const QString &name : names) {
        const QString clean = _testName(Value(name));
        if (seen.contains(clean.toLower()))
            throw ArgumentError(detail_ns::kDuplicateTest);
        seen.insert(clean.toLower());
        trimmed.append(clean);
    }
    return trimmed;
}

QString DiagnosticReferralService::_queueDate(const QString &businessId, const QString &queueId,
                                              Timestamp now)
{
    _id(queueId);
    const QString prefix = businessId + u'_';
    if (!queueId.startsWith(prefix))
        throw StateError(detail_ns::kNoClinicDay);
    const QString key = queueId.mid(prefix.size());
    // parseQueueDateKey takes only a real day written exactly as queueDateKey writes it.
    const std::optional<QDate> day = parseQueueDateKey(key);
    if (!day || queueDateKey(*day) != key || *day > businessDate(now))
        throw StateError(detail_ns::kNoClinicDay);
    return key;
}

ValueMap DiagnosticReferralService::_queueData(const DocumentSnapshot &queue,
                                               const QString &businessId, const QString &dateKey,
                                               bool allowPaused)
{
    const std::optional<Value> data = detail_ns::confirmed(queue);
    const QString status = data ? QueueDocument::fromMap(*data).status() : QString();
    const bool running
        = status == QueueStatus::active || (allowPaused && status == QueueStatus::paused);
    if (!data || !detail_ns::hasText(*data, QueueSchema::Field::businessId, businessId)
        || !detail_ns::hasText(*data, QueueSchema::Field::date, dateKey) || !running)
        throw StateError(detail_ns::kQueueInactive);
    for (QStringView counter :
         {QueueSchema::Field::currentToken, QueueSchema::Field::transitionRevision,
          QueueSchema::Field::totalIssued, QueueSchema::Field::completedTokens})
        _integer((*data)[counter]);
    return data->map();
}

QString DiagnosticReferralService::_text(const Value &map, QStringView key, const QString &fallback)
{
    return detail_ns::textOf(map, key, fallback);
}

QCoro::Task<DiagnosticReferral>
DiagnosticReferralService::createOrder(QString businessId, Value catalog,
                                       qint64 expectedCurrentToken,
                                       qint64 expectedTransitionRevision, QString instructions,
                                       QString queueId, QStringList testNames, qint64 tokenNumber)
{
    const Handles handles = _handles();
    auto request = std::make_shared<OrderRequest>();
    request->names = _testNames(testNames);
    request->catalog = _catalog(catalog);
    request->instructions = instructions.trimmed();
    if (request->instructions.size() > detail_ns::kMaxInstructions || tokenNumber <= 0
        || tokenNumber != expectedCurrentToken || expectedTransitionRevision < 0)
        throw ArgumentError(detail_ns::kReviewOrder);
    _clinic(businessId);
    request->dateKey = _queueDate(businessId, queueId, _clock.now());
    request->day = QueueDay(businessId, *parseQueueDateKey(request->dateKey));
    request->session = _session();
    request->businessId = businessId;
    request->queueId = queueId;
    request->tokenNumber = tokenNumber;
    request->expectedRevision = expectedTransitionRevision;
    request->queueRef = _firestore.doc(QueueSchema::path(queueId));
    request->tokenRef = _firestore.doc(TokenSchema::path(queueId, tokenNumber));
    request->catalogRef = _firestore.doc(DiagnosticPaths::catalog(businessId));
    const std::shared_ptr<const OrderRequest> fixed = request;

    std::optional<Created> created;
    for (int attempt = 0; attempt < detail_ns::kOrderAttempts && !created; ++attempt) {
        auto readingQueue = fixed->queueRef.get(Source::Server);
        const DocumentSnapshot queue = co_await readingQueue;
        detail_ns::requireSameSession(*handles.auth, fixed->session);
        const ValueMap queueData = _queueData(queue, businessId, fixed->dateKey);
        auto chosen = std::make_shared<OrderAttempt>();
        chosen->totalIssued = _integer(queueData.value(QueueSchema::Field::totalIssued));
        auto choosing = nextWaitingCandidate(fixed->queueRef, tokenNumber);
        const std::optional<DocumentSnapshot> next = co_await choosing;
        detail_ns::requireSameSession(*handles.auth, fixed->session);
        if (next)
            chosen->next = next->reference();
        const std::shared_ptr<const OrderAttempt> attemptInfo = chosen;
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

    detail_ns::requireSameSession(*handles.auth, fixed->session);
    const DocumentReference orderRef
        = handles.firestore->doc(DiagnosticPaths::order(businessId, created->orderId));
    auto reading = orderRef.get(Source::Server);
    const DocumentSnapshot stored = co_await reading;
    detail_ns::requireSameSession(*handles.auth, fixed->session);
    const std::optional<Value> data = detail_ns::confirmed(stored);
    if (!data)
        throw StateError(detail_ns::kReferralNotLoaded);
    co_return DiagnosticReferral::fromMap(*data, created->nextPatient);
}

QCoro::Task<DiagnosticReferralService::Created>
DiagnosticReferralService::_createIn(Handles handles, Transaction transaction,
                                     std::shared_ptr<const OrderRequest> request,
                                     std::shared_ptr<const OrderAttempt> attempt)
{
    namespace Token = TokenSchema::Field;
    namespace Queue = QueueSchema::Field;
    const OrderRequest &r = *request;
    auto checking = detail_ns::access(handles.firestore, handles.auth, transaction, r.businessId,
                                      r.session, true);
    const ValueMap profile = co_await checking;
    // The chosen next patient is read with the rest: the queue's rule decides on all of them.
    std::vector<DocumentReference> refs {r.queueRef, r.tokenRef, r.catalogRef};
    if (attempt->next)
        refs.push_back(*attempt->next);
    auto reading = transaction.getAll(std::move(refs));
    const std::vector<DocumentSnapshot> read = co_await reading;
    detail_ns::requireSameSession(*handles.auth, r.session);

    const ValueMap queue = _queueData(read.at(0), r.businessId, r.dateKey);
    const DocumentSnapshot &tokenSnapshot = read.at(1);
    const Value token = tokenSnapshot.data();
    if (!tokenSnapshot.exists() || tokenNumberOf(token) != r.tokenNumber)
        throw StateError(detail_ns::kTokenUnavailable);
    if (requiresConsultationFeeFinalization(token))
        throw StateError(kFeeFinalizationFirst);
    if (EncounterService::requiresPatientLink(token))
        throw StateError(detail_ns::kConfirmPatient);

    if (TokenDocument::fromMap(token).isAwaitingTests()) {
        const Value &openId = token[DiagnosticTokenFields::orderId];
        const QString openText = openId.text();
        // A stored id names a document path: a damaged one is for a person to look at.
        if (!openId.isText() || openText.isEmpty() || openText != openText.trimmed()
            || openText.contains(u'/'))
            throw StateError(detail_ns::kReferralReview);
        auto readingOpen = transaction.get(
            handles.firestore->doc(DiagnosticPaths::order(r.businessId, openText)));
        const DocumentSnapshot open = co_await readingOpen;
        detail_ns::requireSameSession(*handles.auth, r.session);
        const Value &referral = open.data();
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

    const qint64 revision = _integer(token[DiagnosticTokenFields::revision]) + 1;
    const QString orderId = diagnosticOrderId(r.queueId, r.tokenNumber, revision);
    // Every read comes before the first write.
    const DocumentReference orderRef
        = handles.firestore->doc(DiagnosticPaths::order(r.businessId, orderId));
    auto readingOrder = transaction.get(orderRef);
    const DocumentSnapshot existing = co_await readingOrder;
    detail_ns::requireSameSession(*handles.auth, r.session);
    QueueRead queueRead;
    queueRead.queue = QueueDocument::fromMap(Value(queue));
    queueRead.token = TokenDocument::fromMap(token);
    queueRead.issuedBefore = attempt->totalIssued;
    if (attempt->next) {
        // A chosen patient whose document no longer matches counts as taken: choose again.
        const DocumentSnapshot &next = read.at(3);
        const std::optional<qint64> number = tokenNumberOf(next.data());
        queueRead.candidateChosen = true;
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
    if (parked.refusal == QueueRefusal::reselect)
        co_return Created {true, {}, Value()};
    if (!parked.allowed())
        throw StateError(detail_ns::kQueueChanged);

    const ValueList stored = detail_ns::storedCatalog(read.at(2));
    if (!_sameItems(stored, r.catalog))
        throw StateError(detail_ns::kPricesChanged);

    QHash<QString, Value> byName;
    for (const Value &item : stored)
        byName.insert(item[u"testName"].text().toLower(), item);
    ValueList tests;
    ValueList billItems;
    qint64 total = 0;
    for (const QString &name : r.names) {
        const auto found = byName.constFind(name.toLower());
        const bool available = found != byName.constEnd();
        const Value testName = available ? (*found)[u"testName"] : Value(name);
        const Value price = available ? (*found)[u"pricePaise"] : Value();
        ValueMap test;
        test.insert(u"testName"_s, testName);
        test.insert(u"clinicAvailable"_s, available);
        test.insert(u"pricePaise"_s, price);
        tests.emplace_back(std::move(test));
        if (available) {
            billItems.emplace_back(ValueMap {{u"testName"_s, testName}, {u"pricePaise"_s, price}});
            total += *price.toInt();
        }
    }
    if (total > detail_ns::kMaxBillPaise)
        throw StateError(detail_ns::kBillTooLarge);

    if (existing.exists())
        throw StateError(detail_ns::kIdExists);
    const Value nextPatient = parked.called ? parked.called->toValue() : Value();

    const auto registration = profile.find(Token::doctorRegistrationNumber);
    if (registration
        && (!registration->isText()
            || registration->text().size() > detail_ns::kMaxRegistrationNumber))
        throw StateError(detail_ns::kRegistrationNumber);

    ValueMap patient;
    patient.insert(u"patientId"_s, _text(token, Token::patientId));
    patient.insert(u"name"_s, _text(token, Token::customerName));
    patient.insert(u"phone"_s, _text(token, Token::customerPhone));
    for (QStringView key : {Token::age, Token::gender, Token::weight, Token::bp})
        patient.insert(key.toString(), _text(token, key));
    if (patient.value(u"name").text().isEmpty())
        throw StateError(detail_ns::kNameMissing);

    const Value owner(profile);
    const Value &businessName = owner[u"businessName"];
    ValueMap clinic;
    clinic.insert(u"name"_s,
                  businessName.isNull() ? _text(owner, u"name") : _text(owner, u"businessName"));
    clinic.insert(u"doctorName"_s, _text(owner, u"name"));
    clinic.insert(u"doctorDegree"_s, _text(owner, u"doctorDegree"));
    clinic.insert(u"doctorRegistrationNumber"_s,
                  registration ? registration->text().trimmed() : QString());
    clinic.insert(u"address"_s, _text(owner, u"address"));
    clinic.insert(u"phone"_s, _text(owner, u"phone"));

    ValueMap document;
    document.insert(u"schemaVersion"_s, 1);
    document.insert(u"businessId"_s, r.businessId);
    document.insert(u"orderId"_s, orderId);
    document.insert(u"queueId"_s, r.queueId);
    document.insert(u"date"_s, r.dateKey);
    document.insert(u"tokenNumber"_s, r.tokenNumber);
    document.insert(u"diagnosticRevision"_s, revision);
    document.insert(u"patient"_s, Value(std::move(patient)));
    document.insert(u"clinic"_s, Value(std::move(clinic)));
    document.insert(u"tests"_s, Value(std::move(tests)));
    document.insert(
        u"clinicBill"_s,
        Value(ValueMap {{u"items"_s, Value(std::move(billItems))}, {u"totalPaise"_s, total}}));
    document.insert(u"instructions"_s, r.instructions);
    document.insert(u"pathologyShared"_s, true);
    document.insert(u"createdAt"_s, FieldValue::serverTimestamp());
    document.insert(u"createdBy"_s, r.session.uid);
    document.insert(u"status"_s, DiagnosticStatus::awaitingTests);
    document.insert(u"returnedAt"_s, Value());
    document.insert(u"returnedBy"_s, u""_s);
    const Value referral(std::move(document));
    DiagnosticReferral::fromMap(referral);
    detail_ns::requireSameSession(*handles.auth, r.session);

    transaction.set(orderRef, referral);
    co_return Created {false, orderId, nextPatient};
}

QCoro::Task<DiagnosticBill> DiagnosticReferralService::issueBill(QString businessId,
                                                                 QString orderId)
{
    const Handles handles = _handles();
    const Session session = _session();
    const DocumentReference billRef = billReference(businessId, orderId);
    auto running = handles.firestore->runTransaction<std::optional<Value>>(
        [handles, businessId, orderId, session](Transaction transaction) {
            return _issueIn(handles, std::move(transaction), businessId, orderId, session);
        });
    const std::optional<Value> existing = co_await running;
    detail_ns::requireSameSession(*handles.auth, session);
    if (existing)
        co_return DiagnosticBill::fromMap(*existing);
    auto reading = billRef.get(Source::Server);
    const DocumentSnapshot stored = co_await reading;
    detail_ns::requireSameSession(*handles.auth, session);
    const std::optional<Value> data = detail_ns::confirmed(stored);
    if (!data)
        throw StateError(detail_ns::kBillNotLoaded);
    co_return DiagnosticBill::fromMap(*data);
}

QCoro::Task<std::optional<Value>>
DiagnosticReferralService::_issueIn(Handles handles, Transaction transaction, QString businessId,
                                    QString orderId, Session session)
{
    auto checking = detail_ns::access(handles.firestore, handles.auth, transaction, businessId,
                                      session, false);
    co_await checking;
    const DocumentReference orderRef
        = handles.firestore->doc(DiagnosticPaths::order(businessId, orderId));
    const DocumentReference billRef
        = handles.firestore->doc(DiagnosticPaths::bill(businessId, orderId));
    auto reading = transaction.getAll({orderRef, billRef});
    const std::vector<DocumentSnapshot> read = co_await reading;
    detail_ns::requireSameSession(*handles.auth, session);
    if (!read.at(0).exists())
        throw StateError(detail_ns::kBillReferralMissing);
    const DiagnosticReferral referral = DiagnosticReferral::fromMap(read.at(0).data());
    detail_ns::checkSameClinic(referral, businessId, orderId, detail_ns::kBillOtherClinic);

    if (read.at(1).exists()) {
        const Value stored = read.at(1).data();
        const DiagnosticBill bill = DiagnosticBill::fromMap(stored);
        if (bill.businessId() != businessId || bill.orderId() != orderId
            || bill.billId() != orderId)
            throw StateError(detail_ns::kBillReview);
        co_return stored;
    }
    const Value clinicBill = referral.clinicBill();
    if (clinicBill[u"items"].list().empty())
        throw StateError(detail_ns::kNothingToBill);
    detail_ns::requireSameSession(*handles.auth, session);
    ValueMap bill;
    bill.insert(u"schemaVersion"_s, 1);
    bill.insert(u"businessId"_s, businessId);
    bill.insert(u"orderId"_s, orderId);
    bill.insert(u"billId"_s, orderId);
    bill.insert(u"orderSnapshot"_s, Value(referral.immutableSnapshot()));
    bill.insert(u"clinicBill"_s, clinicBill);
    bill.insert(u"createdAt"_s, FieldValue::serverTimestamp());
    bill.insert(u"createdBy"_s, session.uid);
    transaction.set(billRef, Value(std::move(bill)));
    co_return std::nullopt;
}

QCoro::Task<DiagnosticReferral> DiagnosticReferralService::returnToQueue(QString businessId,
                                                                         QString orderId)
{
    const Handles handles = _handles();
    const Session session = _session();
    const DocumentReference orderRef = orderReference(businessId, orderId);
    auto running = handles.firestore->runTransaction<void>(
        [handles, businessId, orderId, session](Transaction transaction) {
            return _returnIn(handles, std::move(transaction), businessId, orderId, session);
        });
    co_await running;
    detail_ns::requireSameSession(*handles.auth, session);
    auto reading = orderRef.get(Source::Server);
    const DocumentSnapshot stored = co_await reading;
    detail_ns::requireSameSession(*handles.auth, session);
    const std::optional<Value> data = detail_ns::confirmed(stored);
    if (!data)
        throw StateError(detail_ns::kReturnNotLoaded);
    co_return DiagnosticReferral::fromMap(*data);
}

QCoro::Task<void> DiagnosticReferralService::_returnIn(Handles handles, Transaction transaction,
                                                       QString businessId, QString orderId,
                                                       Session session)
{
    namespace Token = TokenSchema::Field;
    auto checking = detail_ns::access(handles.firestore, handles.auth, transaction, businessId,
                                      session, false);
    co_await checking;
    const DocumentReference orderRef
        = handles.firestore->doc(DiagnosticPaths::order(businessId, orderId));
    auto reading = transaction.get(orderRef);
    const DocumentSnapshot order = co_await reading;
    detail_ns::requireSameSession(*handles.auth, session);
    if (!order.exists())
        throw StateError(detail_ns::kReturnReferralMissing);
    const DiagnosticReferral referral = DiagnosticReferral::fromMap(order.data());
    detail_ns::checkSameClinic(referral, businessId, orderId, detail_ns::kReturnOtherClinic);
    const QString queueId = referral.queueId();
    const QString dateKey = _queueDate(businessId, queueId, handles.clock->now());

    const DocumentReference queueRef = handles.firestore->doc(QueueSchema::path(queueId));
    const DocumentReference tokenRef
        = handles.firestore->doc(TokenSchema::path(queueId, referral.tokenNumber()));
    auto readingQueue = transaction.getAll({queueRef, tokenRef});
    const std::vector<DocumentSnapshot> read = co_await readingQueue;
    detail_ns::requireSameSession(*handles.auth, session);
    const ValueMap queue = _queueData(read.at(0), businessId, dateKey, true);
    const Value token = read.at(1).data();
    if (!read.at(1).exists() || tokenNumberOf(token) != referral.tokenNumber())
        throw StateError(detail_ns::kPatientUnavailable);
    if (referral.status() == DiagnosticStatus::returned)
        co_return;
    if (referral.status() != DiagnosticStatus::awaitingTests)
        throw StateError(detail_ns::kReferralChanged);
    detail_ns::requireSameSession(*handles.auth, session);

    ValueMap referralChanges;
    referralChanges.insert(u"status"_s, DiagnosticStatus::returned);
    referralChanges.insert(u"returnedAt"_s, FieldValue::serverTimestamp());
    referralChanges.insert(u"returnedBy"_s, session.uid);
    transaction.set(orderRef, Value(std::move(referralChanges)), SetOptions {true});
    // The return is guarded by the queue as read here; it moves the revision for every desk.
    const QueueDay day(businessId, *parseQueueDateKey(dateKey));
    const QueueDocument queueDocument = QueueDocument::fromMap(Value(queue));
    QueueRead queueRead;
    queueRead.queue = queueDocument;
    queueRead.token = TokenDocument::fromMap(token);
    const QueueTransition back = QueueTransitionService::moveForTests(
        transaction, *handles.firestore, day, QueueIntent::of(day, queueDocument, {}).expected,
        QueueMove::returnFromTests(referral.tokenNumber(),
                                   {orderId, referral.diagnosticRevision()}),
        queueRead);
    if (!back.allowed())
        throw StateError(detail_ns::kReferralChanged);
}

} // namespace parvelo
