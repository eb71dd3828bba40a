#pragma once

#include "models/visitors/visitor_reminder_alert_tracker.h"
#include "models/visitors/visitor_reminder_summary.h"
#include "platform/value.h"
#include "services/shell/live_stream.h"
#include "services/shell/session_context.h"
#include "services/visitors/visitor_case_service.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace parvelo {

class HomeActionCard;
class Timer;

/// The owner's card on an office's home that follows, live, the open cases whose follow-up is
/// due or falls due within a day: how many are due and how many of those are important, or
/// when the next one comes. It asks the home once per newly due case revision to raise its
/// alert. It takes no room while there is nothing to show; a banner belongs to one business.
class VisitorReminderBanner final : public QWidget
{
    Q_OBJECT

public:
    /// The due query's window stays put this long, so that it is not remade on every tick.
    static constexpr std::chrono::hours kWindowAge {6};
    static constexpr std::chrono::seconds kTick {60};

    /// `open` opens the register of cases; `due` raises the home's reminder alert. The
    /// session's clients, clock and timers must outlive the banner.
    VisitorReminderBanner(SessionContext session, QString businessId, std::function<void()> open,
                          std::function<void()> due, QWidget *parent = nullptr);
    ~VisitorReminderBanner() override;

    /// The card as it is drawn now; hidden with the banner while there is nothing to show.
    HomeActionCard *card() const { return _card; }

private:
    using Documents = std::vector<VisitorReminderDocument>;
    enum class Card { none, failed, due, upcoming };
    using Stream = LiveQuery<Documents>;

    void _refreshStream();
    void _refreshUpcoming(Timestamp start);
    void _replenishUpcoming(const Documents &upcoming, Timestamp now);
    void _notifyDue(const VisitorReminderSummary &summary, Timestamp now);
    Timestamp _now() const;
    /// A timer tick or the application coming back: a new window once the old one is stale.
    void _tick();
    void _redraw();
    void _show(Card kind, const QString &title, const QString &subtitle);
    std::unique_ptr<Stream> _follow(std::function<Query()> query);

    SessionContext _session;
    QString _businessId;
    std::function<void()> _open;
    std::function<void()> _due;
    VisitorCaseService _service;
    Timestamp _anchor;
    VisitorReminderAlertTracker _tracker;
    bool _alertPending = false;
    bool _upcomingPending = false;
    std::uint64_t _upcomingGeneration = 0;
    Timer *_timer = nullptr;
    HomeActionCard *_card = nullptr;
    Card _shown = Card::none;
    // Last: they go first, so no answer reaches a banner half torn down.
    std::unique_ptr<Stream> _stream;
    std::unique_ptr<Stream> _upcomingStream;
};

} // namespace parvelo
