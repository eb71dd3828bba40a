#pragma once

#include "models/queue/console/token_action.h"
#include "models/queue/queue_day.h"
#include "models/queue/token_document.h"
#include "models/shell/page_request.h"
#include "platform/value.h"
#include "services/api/secure_api.h"
#include "services/queue/live_queue_session.h"
#include "services/queue/queue_announcement_session.h"
#include "services/queue/queue_session_factory.h"
#include "services/shell/session_context.h"
#include "ui/queue/current_token_card.h"
#include "ui/widgets/screen_guard.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace parvelo {

class LiveQueueIdleCard;
class LiveQueueTokenActions;
struct LiveQueueBusiness;
class PageStates;
class PendingBookingRequests;
class QueueTokenList;
class ScreenOpener;

/// What the console works with besides the session. Everything referenced must outlive the
/// screen.
struct LiveQueueDeps
{
    SessionContext session;
    /// The pages the console's actions open: the dashboard's test counter and visitor cases,
    /// and the console's own pages (ConsolePage::VisitorBooking is what "Create Walk-in Token"
    /// opens for a business of the visitor workflow; other businesses get the walk-in dialog).
    /// A politician's reception fills the console in place of the queue.
    const ScreenOpener &screens;
    /// The chat service's address; WhatsApp links are built on it.
    QUrl chatHost;
    CurrentUid currentUid;
    QueueSessionFactory announcements;
};

/// The live queue console of one day queue: shows what its LiveQueueSession follows (the
/// token being served, the waiting and skipped ones), hands the session the presses that move
/// the queue and calls each token aloud. A press on one token goes to LiveQueueTokenActions. One
/// console per business and queue; another queue gets a new page.
class LiveQueueScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `role` "owner" makes the viewer the owner; anything else is staff.
    LiveQueueScreen(LiveQueueDeps deps, QueueDay day, QString role, QWidget *parent = nullptr);
    ~LiveQueueScreen() override;

    const QueueDay &day() const { return _day; }
    QString queueId() const { return _day.id(); }
    const QString &businessId() const { return _day.businessId(); }
    /// "loading", "queueError", "missing", "tokensError", "reception" or "console".
    QString pageState() const { return _pageState; }
    bool queueBusy() const { return _liveQueue->busy(); }
    /// Whether the lab test order of the current token runs, from its press to its message.
    bool orderingTests() const { return _liveQueue->orderingTests(); }
    /// What the console shows: the queue and its tokens as the session last derived them.
    const LiveQueueSession &liveQueue() const { return *_liveQueue; }
    /// Whether the walk-in dialog is being prepared or shown.
    bool walkInDialogOpen() const { return _walkInDialogOpen; }
    QueueTokenList *tokenList() const { return _rows; }
    CurrentTokenCard *currentTokenCard() const { return _card; }
    PendingBookingRequests *bookingRequests() const { return _bookingRequests; }
    /// The session that speaks this console's calls; it also tells whether work started
    /// earlier still belongs to the console.
    const std::shared_ptr<QueueAnnouncementSession> &announcement() const { return _announcement; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_buildBar();
    QWidget *_buildConsole();
    void _createQueueSession();
    void _refresh();
    void _refreshConsole(const LiveQueueBusiness &business);
    /// Gives the card the customer feature's claim button for `token`, once per token.
    void _refreshClaim(const TokenDocument &token);
    void _showPage(const QString &state, const QString &message = {});
    void _cancelCall();
    bool _isOwner() const { return _role == u"owner"; }
    QString _actionTag() const
    {
        return _isOwner() ? QStringLiteral("Owner") : QStringLiteral("Staff");
    }
    /// Whether work that began under `session` may still touch the console.
    static bool _current(const std::shared_ptr<QueueAnnouncementSession> &session,
                         const QPointer<LiveQueueScreen> &guard);

    QCoro::Task<> _applyQueueAction(QueueAction action,
                                    std::optional<qint64> tokenNumber = std::nullopt);
    QCoro::Task<> _playVoiceAnnouncement(Value token);
    QCoro::Task<> _toggleQueueStatus();
    QCoro::Task<> _showAddCustomerDialog();

    LiveQueueDeps _deps;
    const QueueDay _day;
    const QString _role;
    std::unique_ptr<LiveQueueSession> _liveQueue;
    std::shared_ptr<QueueAnnouncementSession> _announcement;
    bool _walkInDialogOpen = false;
    bool _accessFollowed = false;
    bool _focusPlaced = false;

    QString _pageState;
    PageStates *_pages = nullptr;
    QWidget *_receptionPage = nullptr;
    QScrollArea *_consolePage = nullptr;
    QPushButton *_back = nullptr;
    QPushButton *_wallet = nullptr;
    QPushButton *_testCounter = nullptr;
    QLabel *_pausedBanner = nullptr;
    CurrentTokenCard *_card = nullptr;
    /// The token whose claim button the card holds.
    std::optional<qint64> _claimToken;
    LiveQueueIdleCard *_idleCard = nullptr;
    QPushButton *_pauseResume = nullptr;
    std::optional<bool> _pauseShowsPause;
    QPushButton *_walkIn = nullptr;
    PendingBookingRequests *_bookingRequests = nullptr;
    QLabel *_rowsHeading = nullptr;
    QueueTokenList *_rows = nullptr;
    QLabel *_noRows = nullptr;
    /// Last, so that it goes first: its work reads the members above.
    std::unique_ptr<LiveQueueTokenActions> _tokenActions;
};

} // namespace parvelo
