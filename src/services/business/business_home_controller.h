#pragma once

#include "models/business/dashboard_screens.h"
#include "models/queue/queue_day.h"
#include "models/shell/page_request.h"
#include "platform/subscription.h"
#include "services/business/business_access_service.h"
#include "services/shell/session_context.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace parvelo {

class BusinessAccessController;
class Firestore;

/// What the business home's queue page is built from, derived afresh on every change.
struct BusinessHomeValues
{
    QString role;
    /// The business profile's category as stored.
    QString category;
    bool clinical = false;
    bool visitorWorkflow = false;
    bool politician = false;
    QString businessName;
    /// The doctor's degree of a clinical business, else the designation; trimmed.
    QString subtitle;
    QString businessId;
    /// The signed-in user's own photo, which for staff is not the business's.
    std::optional<QString> photoAddress;
    /// Today's queue of the business.
    QueueDay today {QString(), QDate()};
    bool canControlQueue = false;

    /// Everything that changes what the page shows.
    QString key() const;
    /// What opens `screen` of this business from its home.
    PageRequest request(DashboardScreen screen, QString filter = {}) const;
};

/// A day queue document as the home's card shows it.
struct QueueDayState
{
    bool exists = false;
    /// "active" for a queue that holds no status text: it has always counted as running.
    QString status;
};

/// Follows `daily_queues/{queueId}`; items arrive later on the event loop. After `onError`
/// nothing more arrives.
Subscription watchQueueDay(Firestore &firestore, const QString &queueId,
                           std::function<void(const QueueDayState &)> onNext,
                           std::function<void()> onError);

/// The business home's state under its pages: follows the signed-in user's own profile,
/// derives the queue page's values from it and the access decision, and opens today's queue.
class BusinessHomeController final
{
public:
    /// The signed-in user's own profile document as last heard.
    enum class OwnProfile {
        /// No answer yet.
        waiting,
        /// The document does not exist, or the stream failed: the home has nothing to show.
        missing,
        present,
    };

    /// Follows `users/{uid}` unless `uid` is none (nobody was signed in when the home was
    /// made). `changed` runs after every answer. `session` and `access` must outlive the
    /// controller.
    BusinessHomeController(const SessionContext &session, const BusinessAccessController &access,
                           std::optional<QString> uid, std::function<void()> changed);
    ~BusinessHomeController();

    BusinessHomeController(const BusinessHomeController &) = delete;
    BusinessHomeController &operator=(const BusinessHomeController &) = delete;

    OwnProfile ownProfile() const { return _own; }
    /// The signed-in user's own profile document as last heard; null unless present.
    const Value &ownDocument() const { return _ownDocument; }
    /// The queue page's values now, with today's queue by the business day of the clock.
    BusinessHomeValues values() const;
    /// The business is a politician's office, which has a visitor list instead of a queue.
    bool isPolitician() const;

    /// Makes sure the queue of `day` exists, once `checkAccess` has confirmed that the user
    /// may change it. `day` is the day the queue card was built for: none when its id named no
    /// day of the business. Fails with the StateError QueueText::dateChanged when the business
    /// day has turned since, with checkAccess's failure, or with the queue service's.
    static QCoro::Task<> openQueue(SessionContext session, std::optional<QueueDay> day,
                                   std::function<QCoro::Task<>()> checkAccess);
    /// The text the home shows when openQueue failed.
    static QString openQueueError(const std::exception_ptr &error);

private:
    const SessionContext &_session;
    const BusinessAccessController &_access;
    OwnProfile _own = OwnProfile::waiting;
    std::optional<QString> _photoAddress;
    Value _ownDocument;
    Subscription _ownStream;
};

} // namespace parvelo
