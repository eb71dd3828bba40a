#pragma once

#include "models/queue/console/token_action.h"
#include "models/queue/queue_day.h"
#include "models/queue/queue_transition.h"
#include "models/queue/token_document.h"
#include "models/shell/page_request.h"
#include "platform/value.h"
#include "ui/widgets/screen_guard.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <set>

class QWidget;

namespace parvelo {

class CurrentTokenCard;
class LiveQueueSession;
class ScreenOpener;
class UrlOpener;

/// What the token actions work with. Everything referenced must outlive them.
struct LiveQueueTokenActionsSetup
{
    /// The console the presses come from: pages open over it, messages show on it, and the
    /// business's access scope is found from it.
    QWidget *console = nullptr;
    const ScreenOpener &screens;
    UrlOpener &urlOpener;
    /// The chat service's address; WhatsApp links are built on it.
    QUrl chatHost;
    CurrentUid currentUid;
    QueueDay day;
    /// "owner" makes the viewer the owner; anything else is staff.
    QString role;
    LiveQueueSession &liveQueue;
    /// The current token's card: an action that moves the queue is guarded by the queue as
    /// the card showed it.
    const CurrentTokenCard &card;
    /// Moves the queue as the console's own buttons do, and calls aloud whom it calls.
    std::function<QCoro::Task<>(QueueAction, std::optional<qint64>)> moveQueue;
    /// Calls a token aloud.
    std::function<QCoro::Task<>(Value)> announce;
};

/// The actions on the tokens of a live queue console: the card and the rows hand every press
/// to one dispatcher, which moves the queue, opens the pages, links and cases of the token,
/// and runs the actions that other features registered for the rest. Also the review of the
/// booking requests the console lists.
class LiveQueueTokenActions final : public QObject
{
    Q_OBJECT

public:
    explicit LiveQueueTokenActions(LiveQueueTokenActionsSetup setup);

    /// The one answer to a press on a token. Takes a copy: the press may start a refresh that
    /// replaces the card's or the row's token.
    void trigger(TokenDocument token, TokenAction action);
    /// Opens `page` over the console, for `token` when one is given, with the business's
    /// normalised `category` when the page asks for it. The console's bar opens its pages here
    /// too. The page opened, or null when none was pushed.
    QWidget *open(PageKey page, std::optional<TokenDocument> token = std::nullopt,
                  QString category = {});
    /// Admits the booking request of `tokenNumber` into the queue, or refuses it. Fails with
    /// a StateError to show when the viewer may not, or the console changed meanwhile.
    QCoro::Task<> reviewBooking(qint64 tokenNumber, bool admit);

private:
    bool _isOwner() const { return _setup.role == u"owner"; }
    QString _actionTag() const
    {
        return _isOwner() ? QStringLiteral("Owner") : QStringLiteral("Staff");
    }
    /// Whether work that began under `guard` may still touch the console.
    static bool _current(const QPointer<LiveQueueTokenActions> &guard);

    /// Runs the action that a feature registered for `action` on `token`, one press of an
    /// action at a time; afterwards calls the token the action called to the desk.
    QCoro::Task<> _runTokenAction(TokenDocument token, TokenAction action);
    QCoro::Task<> _openVisitorCase(Value token);
    /// Opens the slip of the console's copy of `token`, with the business's own lines.
    void _openVisitorSlip(const TokenDocument &token);
    QCoro::Task<> _makePhoneCall(QString phone);
    QCoro::Task<> _sendWhatsApp(QString phone, Value customerName, qint64 tokenNumber);

    LiveQueueTokenActionsSetup _setup;
    bool _openingVisitorCase = false;
    /// The registered token actions under way.
    std::set<TokenAction> _runningActions;
};

} // namespace parvelo
