#include "services/queue/queue_announcement_session.h"

// Placeholder until the session lands: every call ends superseded.
namespace parvelo {

struct QueueAnnouncementSession::Private
{
    QString businessId;
    Completion<> disposed;
};

std::shared_ptr<QueueAnnouncementSession>
QueueAnnouncementSession::create(ProfileLoader, QString businessId, Synthesizer,
                                 std::optional<QString>, AnnouncementAudioFactory, TimerFactory &)
{
    auto d = std::make_unique<Private>();
    d->businessId = std::move(businessId);
    return std::shared_ptr<QueueAnnouncementSession>(new QueueAnnouncementSession(std::move(d)));
}

QueueAnnouncementSession::QueueAnnouncementSession(std::unique_ptr<Private> d_)
    : d(std::move(d_))
{ }

QueueAnnouncementSession::~QueueAnnouncementSession() = default;

QCoro::Task<AnnouncementResult> QueueAnnouncementSession::announce(ValueMap)
{
    co_return AnnouncementResult::superseded;
}

Completion<> QueueAnnouncementSession::cancel()
{
    Completion<> done;
    done.complete();
    return done;
}

Completion<> QueueAnnouncementSession::dispose()
{
    d->disposed.complete();
    return d->disposed;
}

const QString &QueueAnnouncementSession::businessId() const
{
    return d->businessId;
}

} // namespace parvelo
