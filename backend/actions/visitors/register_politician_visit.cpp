/*
 * Registers a visitor at a politician's office and stores the visit under an id derived from the
 * business, the caller and the idempotency key. The authorisation serves twice: the host runs it
 * to find a key's owner, and the action runs it again before touching any visit. An existing visit
 * under the same id answers a retry before the remaining checks. Otherwise the request is checked,
 * the new record is read back on trial, and a single write follows all the reads.
 */
#include "backend/actions/visitors/register_politician_visit.h"

#include "backend/actions/business/business_action_access.h"
#include "backend/host/action_error.h"
#include "models/accounts/user_profile.h"
#include "models/accounts/user_schema.h"
#include "models/business/business_access.h"
#include "models/business/business_clock.h"
#include "models/queue/counter_token_request.h"
#include "models/staff/staff_grant_schema.h"
#include "models/visitors/politician_visit.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <QDate>

#include <iterator>
#include <optional>

namespace parvelo {

namespace register_politician_visit {
namespace {

using namespace Qt::StringLiterals;
namespace RequestField = PoliticianVisitSchema::RequestField;

// Checked before anything is read: the id names the documents the checks read.
QString requestedBusiness(const ValueMap &payload)
{
    const Value &businessId = payload.value(RequestField::businessId);
    if (!isValidBusinessId(businessId))
        refuse(ActionErrorCode::InvalidArgument, PoliticianVisitText::invalidRequest);
    return businessId.text();
}

// The request once every entry is a text, the date a real day and the key well formed, with
// the registration's own rules on the trimmed texts.
ValueMap checkedRegistration(const ValueMap &payload, const QString &businessId)
{
    QString texts[7];
    // The order is fixed: the code below takes the date from position 1, the key from 2 and the
    // visitor's details from 3 to 6. Position 0 is only checked to be text, since the id already
    // validated is passed in.
    const QStringView keys[7]
        = {RequestField::businessId, RequestField::date,  RequestField::idempotencyKey,
           RequestField::name,       RequestField::phone, RequestField::address,
           RequestField::reason};
    for (size_t i = 0; i < std::size(keys); ++i) {
        const std::optional<QString> text = payload.value(keys[i]).toText();
        if (!text)
            refuse(ActionErrorCode::InvalidArgument, PoliticianVisitText::invalidRequest);
        texts[i] = *text;
    }
    const std::optional<QDate> date = parseQueueDateKey(texts[1]);
    if (!date || !isValidIdempotencyKey(texts[2]))
        refuse(ActionErrorCode::InvalidArgument, PoliticianVisitText::invalidRequest);

    PoliticianVisitRegistration registration;
    registration.businessId = businessId;
    registration.date = *date;
    registration.idempotencyKey = texts[2];
    registration.name = texts[3];
    registration.phone = texts[4];
    registration.address = texts[5];
    registration.reason = texts[6];
    try {
        return registration.toPayload();
    } catch (const FormatError &error) {
        refuse(ActionErrorCode::InvalidArgument, error.message());
    }
}

} // namespace
} // namespace register_politician_visit

// Returns the owner of the idempotency key, or refuses. The office must be active, the caller must
// have access to this very business, and anyone but the owner also needs an enabled visitor grant.
QCoro::Task<QString> authorisePoliticianVisitRegistration(ActionRequest request)
{
    if (!request.transaction || !request.store)
        throw ActionError(ActionErrorCode::Internal, ActionMessage::internal);
    const QString businessId = register_politician_visit::requestedBusiness(request.payload);
    const Transaction transaction = *request.transaction;

    auto readingBusiness
        = readDocument(transaction, request.store->doc(UserSchema::path(businessId)));
    const std::optional<Value> business = co_await readingBusiness;
    if (!isActivePoliticianOffice(business))
        refuse(ActionErrorCode::FailedPrecondition, PoliticianVisitText::inactiveOffice);

    // The same decision as every business screen's, from documents read just now.
    const QString uid = request.caller.uid;
    const std::optional<QString> phone = verifiedCallerPhone(request.caller);
    // An owner's user document is the business document itself, so it is read a second time only
    // for another caller.
    std::optional<Value> user = business;
    if (uid != businessId) {
        auto readingUser = readDocument(transaction, request.store->doc(UserSchema::path(uid)));
        user = co_await readingUser;
    }
    std::optional<Value> membership;
    const std::optional<UserProfile> profile = UserProfile::read(user);
    // A membership is looked up by verified phone, so without one, or for a profile that is not
    // staff, it stays empty and evaluateBusinessAccess decides on that.
    if (profile && profile->isStaff() && phone) {
        auto readingMembership = readConfirmedMembership(request, *phone);
        membership = co_await readingMembership;
    }
    const BusinessAccess access = evaluateBusinessAccess(
        membership, business, user, BusinessSession {uid, request.caller.phoneNumber});
    if (!access.allowed())
        refuse(ActionErrorCode::PermissionDenied, access.message());
    // Being allowed is not enough, as the access may be for another business or still pending. The
    // role is tested here because it is dereferenced next.
    if (access.registrationPending() || access.businessId() != businessId || !access.role())
        refuse(ActionErrorCode::PermissionDenied, PoliticianVisitText::notAuthorised);

    if (*access.role() != u"owner") {
        // Staff register visitors only with the office's own visitor grant.
        if (!phone)
            refuse(ActionErrorCode::PermissionDenied, PoliticianVisitText::notAuthorised);
        auto readingGrant = readDocument(
            transaction,
            request.store->doc(StaffGrantSchema::visitorGrantPath(businessId, *phone)));
        const std::optional<Value> grant = co_await readingGrant;
        if (!isEnabledVisitorGrant(grant, *phone))
            refuse(ActionErrorCode::PermissionDenied, PoliticianVisitText::notAuthorised);
    }
    // "biz1/user7" for caller user7 at biz1: keys are kept apart per person, so two staff members
    // sending the same key do not share a reply.
    co_return businessId + u'/' + uid;
}

QCoro::Task<ValueMap> registerPoliticianVisit(ActionRequest request)
{
    namespace RequestField = PoliticianVisitSchema::RequestField;
    // The host authorises keyed requests before it looks for a stored reply; a request
    // without a usable key comes straight here and is authorised all the same.
    auto authorising = authorisePoliticianVisitRegistration(request);
    co_await authorising;
    // Known to be a valid text, because the authorisation above has already checked it.
    const QString businessId = request.payload.value(RequestField::businessId).text();
    const QString uid = request.caller.uid;
    Transaction transaction = *request.transaction;

    // A retry whose stored reply has expired finds the visit its first attempt created.
    const Value &key = request.payload.value(RequestField::idempotencyKey);
    std::optional<DocumentReference> visitRef;
    QString visitId;
    // A missing or malformed key leaves `visitRef` empty, and the request is refused further down.
    if (key.isText() && isValidIdempotencyKey(key.text())) {
        visitId = politicianVisitId(businessId, uid, key.text());
        visitRef = request.store->doc(PoliticianVisitSchema::visitPath(businessId, visitId));
        auto readingVisit = readDocument(transaction, *visitRef);
        const std::optional<Value> existing = co_await readingVisit;
        // Answered before the date check on purpose of order: a visit stored for 10 March is still
        // found by a retry on 12 March, when a new one for that day would be refused. Different
        // details under the same key are refused, not overwritten.
        if (existing) {
            if (!recordsPoliticianVisit(*existing, request.payload))
                refuse(ActionErrorCode::FailedPrecondition, PoliticianVisitText::keyReused);
            co_return ValueMap {{PoliticianVisitSchema::visitIdField.toString(), visitId}};
        }
    }

    const ValueMap checked
        = register_politician_visit::checkedRegistration(request.payload, businessId);
    const QDate date = *parseQueueDateKey(checked.value(RequestField::date).text());
    // Today or tomorrow in the business's calendar, judged by the request's own time.
    if (date != businessDate(request.now) && date != businessDate(request.now, 1))
        refuse(ActionErrorCode::FailedPrecondition, PoliticianVisitText::dateChanged);
    // Guards the dereference at the write below.
    if (!visitRef)
        refuse(ActionErrorCode::InvalidArgument, PoliticianVisitText::invalidRequest);

    const ValueMap visit = newPoliticianVisitData(checked, uid);
    try {
        // The result is dropped; this only proves that the reader accepts the new record. One it
        // rejects is refused before anything is written.
        PoliticianVisit::fromData(visitId, Value(visit));
    } catch (const std::exception &) {
        refuse(ActionErrorCode::Internal, ActionMessage::internal);
    }
    transaction.set(*visitRef, Value(visit));
    co_return ValueMap {{PoliticianVisitSchema::visitIdField.toString(), visitId}};
}

void addRegisterPoliticianVisit(ActionRegistry &registry)
{
    ActionOptions options;
    options.idempotencyKeyField = PoliticianVisitSchema::RequestField::idempotencyKey.toString();
    options.keyReusedMessage = PoliticianVisitText::keyReused;
    // The same check as in the action, so a stored reply is released only to a caller who is still
    // authorised now.
    options.keyOwner = [](ActionRequest request) {
        return authorisePoliticianVisitRegistration(std::move(request));
    };
    registry.add(
        ActionEndpoint::SecurityApi, PoliticianVisitSchema::registerAction.toString(),
        [](ActionRequest request) { return registerPoliticianVisit(std::move(request)); }, options);
}

} // namespace parvelo
