/*
 * Turns the signed-in user's profile stream, the access decision and the clock into the values the
 * business home is built from, and opens the day's queue. The controller's stream callbacks store
 * the latest profile and then call changed(); values() computes a new set from the current state
 * on each call. key() condenses such a set to one string, and request() makes a page request from
 * it. openQueue() and openQueueError() are static and use no controller state.
 */
#include "services/business/business_home_controller.h"

#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "models/business/business_profile.h"
#include "models/queue/queue_schema.h"
#include "models/queue/queue_texts.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/business/business_access_controller.h"
#include "services/queue/queue_service.h"
#include "services/shell/live_stream.h"

#include <QStringList>

#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

// clinical, visitorWorkflow and politician are left out because values() derives them from the
// category, which is in the key. today.id() brings in the day, so the key changes when the
// business day does.
QString BusinessHomeValues::key() const
{
    QStringList parts;
    parts << role << category << businessName << subtitle << businessId
          << photoAddress.value_or(u"-"_s) << today.id()
          << (canControlQueue ? u"queue"_s : u"no-queue"_s);
    // The separator keeps neighbouring fields apart: without one, "ab" next to "c" would give the
    // same key as "a" next to "bc".
    return parts.join(u'\x1f');
}

PageRequest BusinessHomeValues::request(DashboardScreen screen, QString filter) const
{
    PageRequest request;
    request.page = screen;
    request.scope.businessId = businessId;
    request.scope.role = role;
    request.scope.businessName = businessName;
    // The staff screen takes the category as stored; the visitor screens take it normalised.
    request.scope.category = screen == DashboardScreen::StaffManagement
        ? category
        : BusinessCategory::normalize(Value(category));
    if (screen == DashboardScreen::VisitorCases)
        request.arguments = VisitorCasesOpening {std::move(filter)};
    else if (screen == DashboardScreen::LiveQueue
             || screen == DashboardScreen::PoliticianReception) {
        // When ofBusiness() finds no day in the id, arguments stay unset and the request is still
        // returned.
        if (const std::optional<QueueDay> day = QueueDay::ofBusiness(today.id(), businessId))
            request.arguments = *day;
    }
    return request;
}

Subscription watchQueueDay(Firestore &firestore, const QString &queueId,
                           std::function<void(const QueueDayState &)> onNext,
                           std::function<void()> onError)
{
    using Live = LiveDocument<QueueDayState>;
    return Live::follow(
        liveSource(firestore.doc(QueueSchema::path(queueId)), MetadataChanges::Exclude),
        [](const DocumentSnapshot &snapshot) {
            // A status without text reads as active whatever exists says, so a reader needs both
            // fields.
            const Value &status = snapshot[QueueSchema::Field::status];
            return QueueDayState {.exists = snapshot.exists(),
                                  .status = status.isText() ? status.text()
                                                            : QueueStatus::active.toString()};
        },
        {},
        [onNext = std::move(onNext), onError = std::move(onError)](const Live &live) {
            // Both callbacks are called without a test, so neither may be empty; other phases are
            // passed over.
            if (live.phase() == LivePhase::ready)
                onNext(*live.value());
            else if (live.phase() == LivePhase::failed)
                onError();
        });
}

BusinessHomeController::BusinessHomeController(const SessionContext &session,
                                               const BusinessAccessController &access,
                                               std::optional<QString> uid,
                                               std::function<void()> changed)
    : _session(session)
    , _access(access)
{
    // With no uid there is no stream: the state stays waiting and changed() is not called.
    if (!uid)
        return;
    UserDocumentCallbacks callbacks;
    callbacks.onNext = [this, changed](const OptionalDocument &profile) {
        _own = profile ? OwnProfile::present : OwnProfile::missing;
        _ownDocument = profile.value_or(Value());
        _photoAddress
            = profile ? BusinessProfileView::fromMap(*profile).profileImageUrl : std::nullopt;
        changed();
    };
    // A failed stream leaves no profile to show: the same way out as a missing one.
    callbacks.onError = [this, changed](std::exception_ptr) {
        _own = OwnProfile::missing;
        _ownDocument = Value();
        changed();
    };
    // The temporary store may go at the end of this line, because the watch refers to the
    // Firestore and not to the store.
    _ownStream = FirestoreBusinessAccessStore(_session.firestore).watchUser(*uid, callbacks);
}

BusinessHomeController::~BusinessHomeController() = default;

BusinessHomeValues BusinessHomeController::values() const
{
    const BusinessAccess &access = _access.access();
    const BusinessProfileView &profile = _access.businessProfileView();
    BusinessHomeValues values;
    values.role = access.role().value_or(QString());
    values.category = profile.category;
    const Value category = profile.categoryValue();
    values.clinical = BusinessCategory::isClinical(category);
    values.visitorWorkflow = BusinessCategory::usesVisitorWorkflow(category);
    values.politician = BusinessCategory::isPolitician(category);
    values.businessName = profile.businessName.value_or(u"Business"_s);
    values.subtitle
        = (values.clinical ? profile.doctorDegree : profile.professionalDesignation).trimmed();
    values.businessId = access.businessId().value_or(QString());
    values.photoAddress = _photoAddress;
    // The clock is read on each call, so values() asked for after the business day turns names the
    // new day's queue.
    values.today = QueueDay(values.businessId, businessDate(_session.clock.now()));
    values.canControlQueue = access.canControlQueue();
    return values;
}

bool BusinessHomeController::isPolitician() const
{
    return BusinessCategory::isPolitician(_access.businessProfileView().categoryValue());
}

// The day is compared only after the access check has finished, so time spent waiting counts: a
// check that starts at 23:59 and ends at 00:01 business time fails with dateChanged. session and
// checkAccess are taken by value, which keeps them in the coroutine's frame across each wait.
QCoro::Task<> BusinessHomeController::openQueue(SessionContext session, std::optional<QueueDay> day,
                                                std::function<QCoro::Task<>()> checkAccess)
{
    auto checking = checkAccess();
    co_await checking;
    // The card was built for the day in its id; after midnight it would open yesterday.
    if (!day)
        throw std::runtime_error("malformed queue id");
    if (queueDateKey(day->date()) != queueDateKey(businessDate(session.clock.now())))
        throw StateError(QueueText::dateChanged);
    QueueService service(session.firestore, session.secureAction);
    auto ensuring = service.ensureQueue(day->date(), day->businessId());
    co_await ensuring;
}

// error must hold an exception, since rethrowing a null exception_ptr is undefined. A StateError
// shows its own message; the runtime_error openQueue() throws for a missing day is not one, so it
// ends in the retry text.
QString BusinessHomeController::openQueueError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StateError &failure) {
        return failure.message();
    } catch (...) {
        // Catch-all: a failure of any type, not only the std ones, must end in the retry text.
        return u"Could not open the queue. Please try again."_s;
    }
}

} // namespace parvelo
