#include "ui/visitors/cases/visitor_reminder_banner.h"

#include "platform/clock.h"
#include "services/shell/live_source.h"
#include "ui/widgets/home_action_card.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_reminder_banner {
namespace {

constexpr std::chrono::seconds kDueWindow {86'400};

std::vector<VisitorReminderDocument> readDocuments(const QuerySnapshot &snapshot)
{
    std::vector<VisitorReminderDocument> documents;
    documents.reserve(snapshot.docs().size());
    for (const DocumentSnapshot &document : snapshot.docs())
        documents.push_back({document.id(), document.data()});
    return documents;
}

} // namespace
} // namespace visitor_reminder_banner

VisitorReminderBanner::VisitorReminderBanner(SessionContext session, QString businessId,
                                             std::function<void()> open, std::function<void()> due,
                                             QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , _businessId(std::move(businessId))
    , _open(std::move(open))
    , _due(std::move(due))
    , _service(_session.firestore, _session.auth, _session.clock)
    , _anchor(_now())
{
    setObjectName(u"visitorReminderBanner"_s);

    _card = new HomeActionCard({});
    _card->setObjectName(u"visitorReminderCard"_s);
    connect(_card, &QAbstractButton::clicked, this, [this] {
        if (_open)
            _open();
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_card);
    setFocusProxy(_card);

    // The desktop's nearest thing to a resume, as the home follows it: the window comes back.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        _tick();
                });
    }

    // Nothing to show until a query answers; the first drawing waits until the home has
    // placed the banner, so that it never opens as a window of its own.
    hide();
    _refreshStream();
    _timer = _session.timers.createTimer(this);
    connect(_timer, &Timer::timeout, this, &VisitorReminderBanner::_tick);
    _timer->start(kTick);
    QTimer::singleShot(0, this, [this] { _redraw(); });
}

VisitorReminderBanner::~VisitorReminderBanner() = default;

Timestamp VisitorReminderBanner::_now() const
{
    return _session.clock.now();
}

std::unique_ptr<VisitorReminderBanner::Stream>
VisitorReminderBanner::_follow(std::function<Query()> query)
{
    // The query is made when the stream starts, so that a business id the service refuses
    // fails the stream (the error card) instead of the home that builds the banner.
    LiveSource<QuerySnapshot> source
        = [query = std::move(query)](SnapshotCallbacks<QuerySnapshot> callbacks) {
              return liveSource(query(), MetadataChanges::Exclude)(std::move(callbacks));
          };
    auto stream
        = std::make_unique<Stream>(std::move(source), &visitor_reminder_banner::readDocuments,
                                   LiveOptions(), [this] { _redraw(); });
    stream->start();
    return stream;
}

void VisitorReminderBanner::_refreshStream()
{
    _anchor = _now();
    Stream::retire(std::move(_stream));
    _stream = _follow([service = &_service, businessId = _businessId,
                       until = _anchor + visitor_reminder_banner::kDueWindow] {
        return service->dueQuery(businessId, until);
    });
    _refreshUpcoming(_anchor);
}

void VisitorReminderBanner::_refreshUpcoming(Timestamp start)
{
    ++_upcomingGeneration;
    _upcomingPending = false;
    Stream::retire(std::move(_upcomingStream));
    _upcomingStream = _follow([service = &_service, businessId = _businessId, start] {
        return service->upcomingQuery(businessId, start);
    });
}

void VisitorReminderBanner::_replenishUpcoming(const Documents &upcoming, Timestamp now)
{
    if (_upcomingPending || !visitorRemindersFellDue(upcoming, now))
        return;
    _upcomingPending = true;
    // Not from inside a stream's own answer: the stream it would replace is the one talking.
    QTimer::singleShot(0, this, [this, generation = _upcomingGeneration] {
        if (generation != _upcomingGeneration)
            return;
        _refreshUpcoming(_now());
        _redraw();
    });
}

void VisitorReminderBanner::_notifyDue(const VisitorReminderSummary &summary, Timestamp now)
{
    const bool fresh
        = _tracker.recordDue(_businessId, now.toDateTime().toLocalTime(), summary.alertItems());
    if (!fresh || _alertPending)
        return;
    _alertPending = true;
    // The home's alert opens its own dialog: never in the middle of drawing the banner.
    QTimer::singleShot(0, this, [this] {
        _alertPending = false;
        if (_due)
            _due();
    });
}

void VisitorReminderBanner::_tick()
{
    if (_now() - _anchor >= kWindowAge)
        _refreshStream();
    _redraw();
}

void VisitorReminderBanner::_redraw()
{
    const Timestamp now = _now();
    const bool dueFailed = !_stream || isLiveFailure(_stream->phase());
    const bool upcomingFailed = !_upcomingStream || isLiveFailure(_upcomingStream->phase());
    // A stream that has not answered, or whose last answer failed, holds nothing.
    static const Documents none;
    const Documents &due = !dueFailed && _stream->value() ? *_stream->value() : none;
    const Documents &upcoming
        = !upcomingFailed && _upcomingStream->value() ? *_upcomingStream->value() : none;

    const VisitorReminderSummary summary = summarizeVisitorReminders(due, upcoming, now);
    _notifyDue(summary, now);
    if (!upcomingFailed)
        _replenishUpcoming(upcoming, now);

    if (dueFailed || upcomingFailed) {
        _show(Card::failed, u"कार्य रिमाइंडर लोड नहीं हुए"_s, u"सूची खोलकर फिर कोशिश करें।"_s);
        return;
    }
    if (summary.empty()) {
        setVisible(false);
        return;
    }
    _show(summary.due > 0 ? Card::due : Card::upcoming, summary.title(), summary.subtitle());
}

void VisitorReminderBanner::_show(Card kind, const QString &title, const QString &subtitle)
{
    // The look's signs are drawn anew on every change of look, so only when the kind changes.
    if (kind != _shown) {
        HomeActionCard::Look look;
        look.trailing = Sign::ChevronRight;
        switch (kind) {
        case Card::failed:
            look.ink = ColourRole::Danger;
            look.sign = Sign::Error;
            break;
        case Card::due:
            look.fill = ColourRole::AccentContainer;
            look.fillEnd = ColourRole::AccentContainer;
            look.sign = Sign::Bell;
            break;
        case Card::upcoming:
        case Card::none:
            look.sign = Sign::Clock;
            break;
        }
        _card->setLook(look);
        _shown = kind;
    }
    _card->setTitle(title);
    _card->setSubtitle(subtitle);
    setVisible(true);
}

} // namespace parvelo
