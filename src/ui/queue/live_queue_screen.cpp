/*
 * Runs the console for one queue day: it turns the state of a LiveQueueSession into widgets and
 * sends the user's presses back. State comes in through _refresh, which runs on the session's
 * changed signal, on access changes and on each show; it picks a page and, for a ready queue,
 * redraws the console. Presses go to the token actions or to coroutines that check, await and then
 * check again, since the screen may have closed meanwhile. Those coroutines compare the
 * announcement session they started with to tell whether an answer still belongs here.
 */
#include "ui/queue/live_queue_screen.h"

#include "models/queue/queue_logic.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_address.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/async/failure_text.h"
#include "platform/errors.h"
#include "platform/url/url_opener.h"
#include "services/business/business_access_controller.h"
#include "services/queue/announcement_profile_reader.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/queue/live_queue_business.h"
#include "ui/queue/live_queue_idle_card.h"
#include "ui/queue/live_queue_token_actions.h"
#include "ui/queue/pending_booking_requests.h"
#include "ui/queue/queue_token_list.h"
#include "ui/queue/walk_in_token_dialog.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/window/out_of_sight_watch.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kSnackBarTime {4};

const QString kQueueChanged
    = u"Queue changed or this action is no longer available. Review the latest queue and try again."_s;

QPushButton *wideButton(const QString &name, const QString &text, ColourRole colour)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    setButtonLook(button, ButtonLook::Primary, colour);
    button->setMinimumHeight(44);
    // Enter clicks a focused push button only with autoDefault on, and outside a dialog that is
    // off by default; Space works either way.
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The session is built from the members _deps and _day, since the parameters they came from have
// been moved from. In the body the first _refresh comes last, because it writes to the widgets of
// both bar and console.
LiveQueueScreen::LiveQueueScreen(LiveQueueDeps deps, QueueDay day, QString role, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _day(std::move(day))
    , _role(std::move(role))
    , _liveQueue(std::make_unique<LiveQueueSession>(
          LiveQueueSessionDeps {.firestore = _deps.session.firestore,
                                .timers = _deps.session.timers,
                                .clock = _deps.session.clock,
                                .secureAction = _deps.session.secureAction},
          _day))
{
    setObjectName(u"liveQueueScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);
    QWidget *bar = _buildBar();

    _pages = new PageStates({.loadingPage = u"liveQueueLoading"_s,
                             .messagePage = u"liveQueueMessagePage"_s,
                             .message = u"liveQueueMessage"_s});
    _receptionPage = _deps.screens.page(
        {.page = DashboardScreen::PoliticianReception,
         .scope = {.businessId = _day.businessId(), .role = _role, .embedded = true},
         .arguments = _day});
    // Without a registered page a politician's console still shows no queue.
    if (!_receptionPage)
        _receptionPage = new QWidget;
    _pages->addPage(_receptionPage);
    _pages->addPage(_buildConsole());
    layout::set(this,
                layout::column({bar, layout::Item(_pages).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    setFocusProxy(_back);

    _createQueueSession();
    // _card and _liveQueue are dereferenced here, so both must exist by now. The click handlers
    // connected earlier look up _tokenActions at the time of the click, so they could be made
    // before it.
    _tokenActions = std::make_unique<LiveQueueTokenActions>(LiveQueueTokenActionsSetup {
        .console = this,
        .screens = _deps.screens,
        .urlOpener = _deps.session.urlOpener,
        .chatHost = _deps.chatHost,
        .currentUid = _deps.currentUid,
        .day = _day,
        .role = _role,
        .liveQueue = *_liveQueue,
        .card = *_card,
        .moveQueue =
            [this](QueueAction action, std::optional<qint64> tokenNumber) {
                return _applyQueueAction(action, tokenNumber);
            },
        .announce = [this](Value token) { return _playVoiceAnnouncement(std::move(token)); },
    });
    // A console out of sight must not call anyone; a window that only lost the focus still may.
    new OutOfSightWatch(this, [this] { _cancelCall(); });
    connect(_liveQueue.get(), &LiveQueueSession::changed, this, &LiveQueueScreen::_refresh);
    _refresh();
}

LiveQueueScreen::~LiveQueueScreen()
{
    // The doctor's dialogs ask whether this console is still theirs while they close (a
    // draft is kept only then): they close while the console is still whole.
    qDeleteAll(findChildren<QDialog *>(Qt::FindDirectChildrenOnly));
    // Work of the token actions still waiting ends with them, before the queue it reads goes.
    _tokenActions.reset();
    _liveQueue.reset();
    // Coroutines may still hold a shared copy of the announcement session, so letting go of this
    // pointer would not be enough to end it.
    if (_announcement)
        _announcement->dispose();
}

QWidget *LiveQueueScreen::_buildBar()
{
    const PageBar parts = pageBar(this, u"liveQueue"_s, u"Live Queue Control"_s);
    QWidget *bar = parts.bar;
    QHBoxLayout *row = parts.row;
    row->setContentsMargins(8, 6, 12, 6);
    _back = parts.back;
    _wallet = barIconButton(u"liveQueueWallet"_s, Sign::Payments, u"भुगतान / कैश मिलान"_s);
    connect(_wallet, &QPushButton::clicked, this,
            [this] { _tokenActions->open(ConsolePage::CashCount); });
    row->addWidget(_wallet);
    _testCounter = barIconButton(u"liveQueueTestCounter"_s, Sign::Flask, u"टेस्ट काउंटर"_s);
    connect(_testCounter, &QPushButton::clicked, this,
            [this] { _tokenActions->open(DashboardScreen::DiagnosticCounter); });
    row->addWidget(_testCounter);
    return bar;
}

QWidget *LiveQueueScreen::_buildConsole()
{
    _pausedBanner = new QLabel(u"Queue is Paused"_s);
    _pausedBanner->setObjectName(u"liveQueuePausedBanner"_s);
    _pausedBanner->setAlignment(Qt::AlignCenter);
    setSurface(_pausedBanner, SurfaceLook::WarmBand);

    _card = new CurrentTokenCard;
    connect(_card, &CurrentTokenCard::actionPressed, this,
            [this](TokenAction action) { _tokenActions->trigger(_card->values().token, action); });
    _idleCard = new LiveQueueIdleCard;
    connect(_idleCard, &LiveQueueIdleCard::callNextPressed, this,
            [this] { detach(_applyQueueAction(QueueAction::next)); });

    _pauseResume = wideButton(u"liveQueuePauseResume"_s, {}, ColourRole::MenuAccount);
    connect(_pauseResume, &QPushButton::clicked, this, [this] { detach(_toggleQueueStatus()); });

    _walkIn = wideButton(u"liveQueueWalkIn"_s, u"Create Walk-in Token"_s, ColourRole::MenuBooking);
    _walkIn->setIcon(signIcon(Sign::PersonAdd, paletteColour(ColourRole::OnAccent)));
    connect(_walkIn, &QPushButton::clicked, this, [this] { detach(_showAddCustomerDialog()); });

    _bookingRequests = new PendingBookingRequests([this](qint64 tokenNumber, bool admit) {
        return _tokenActions->reviewBooking(tokenNumber, admit);
    });

    _rowsHeading = new QLabel;
    _rowsHeading->setObjectName(u"liveQueueRowsHeading"_s);
    setTitleFont(*_rowsHeading, 1.1);
    _rows = new QueueTokenList;
    // The list reports a number, not a token. It is looked up here, and a negative row, for a
    // number no longer in the list, drops the press.
    connect(_rows, &QueueTokenList::actionTriggered, this,
            [this](qint64 tokenNumber, TokenAction action) {
                const int row = _rows->rows()->rowOf(tokenNumber);
                if (row >= 0)
                    _tokenActions->trigger(_rows->rows()->tokenAt(row), action);
            });
    _noRows = new QLabel;
    _noRows->setObjectName(u"liveQueueNoRows"_s);
    setTone(_noRows, ColourRole::MutedText);

    _consolePage = new QScrollArea;
    _consolePage->setObjectName(u"liveQueueConsole"_s);
    _consolePage->setFrameShape(QFrame::NoFrame);
    _consolePage->setWidgetResizable(true);
    _consolePage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _consolePage->setWidget(layout::panel(
        u"liveQueueColumn"_s,
        layout::column({_pausedBanner, _card, _idleCard, _pauseResume, _walkIn, _bookingRequests,
                        _rowsHeading, _rows, _noRows, layout::stretch(0)},
                       {.spacing = 14, .margins = QMargins(16, 16, 16, 16)})));
    return _consolePage;
}

void LiveQueueScreen::_createQueueSession()
{
    // With no factory _announcement stays null: the queue works as usual, _playVoiceAnnouncement
    // returns at once, and the comparison in _current still holds because both sides are null.
    if (!_deps.announcements)
        return;
    // The speaker's name and template come from the server for every call: a profile edited
    // at another desk is spoken from the next call on.
    _announcement = _deps.announcements(serverAnnouncementProfileLoader(_deps.session.firestore),
                                        _day.businessId(), std::nullopt);
}

void LiveQueueScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A StateError leaves the flag down, so the next show tries again. Once connected the flag
    // stays up, as a second connection would run _refresh twice for each change.
    if (!_accessFollowed) {
        // The scope is found only once the navigator holds the page.
        try {
            connect(&BusinessAccessScope::of(this), &BusinessAccessController::accessChanged, this,
                    &LiveQueueScreen::_refresh);
            _accessFollowed = true;
        } catch (const StateError &) { }
    }
    _refresh();
}

// Stops the announcement but keeps the session: the pointer stays the same, so _current does not
// reject answers on this account.
void LiveQueueScreen::_cancelCall()
{
    if (_announcement)
        _announcement->cancel();
}

// Three names stand for pages; any other state, such as queueError or missing, falls through to
// the message page with the given text.
void LiveQueueScreen::_showPage(const QString &state, const QString &message)
{
    _pageState = state;
    if (state == u"loading")
        _pages->showLoading();
    else if (state == u"reception")
        _pages->showPage(_receptionPage);
    else if (state == u"console")
        _pages->showPage(_consolePage);
    else
        _pages->showMessage(message);
}

// The bar is set before a page is chosen because it stays in view over all of them. The
// politician's check comes ahead of the phase, so the reception page shows even while the queue is
// loading or has failed. The other early returns leave the console's widgets as they were last
// drawn.
void LiveQueueScreen::_refresh()
{
    const LiveQueueBusiness business = liveQueueBusiness(this);
    _wallet->setVisible(!business.visitorWorkflow && business.canManagePayments);
    _testCounter->setVisible(business.clinical);

    if (business.politician) {
        _showPage(u"reception"_s);
        return;
    }
    using Phase = LiveQueueSession::Phase;
    switch (_liveQueue->phase()) {
    case Phase::loading:
        _showPage(u"loading"_s);
        return;
    case Phase::queueError:
        _showPage(u"queueError"_s,
                  u"Could not load the queue. Check your connection and reopen this screen."_s);
        return;
    case Phase::missing:
        _showPage(u"missing"_s,
                  u"This queue no longer exists. Return to the dashboard to open a queue."_s);
        return;
    case Phase::tokensError:
        _showPage(u"tokensError"_s,
                  u"Could not load patients. Check your connection and reopen this screen."_s);
        return;
    case Phase::ready:
        break;
    }
    _refreshConsole(business);
}

// Builds the embedded claim page once per token number rather than on every refresh, so a page in
// use is not replaced under the user. Going from token 7 to 8 builds a new one; another snapshot
// of 7 keeps the old page, along with the token it was built from. A token without a number counts
// as 0.
void LiveQueueScreen::_refreshClaim(const TokenDocument &token)
{
    const qint64 number = token.tokenNumber().value_or(0);
    if (_claimToken == number)
        return;
    _claimToken = number;
    const std::optional<TokenAddress> address
        = TokenAddress::of(_day.businessId(), _day.id(), number);
    QWidget *claim = nullptr;
    if (address) {
        claim = _deps.screens.page(
            {.page = ConsolePage::CustomerAppClaim,
             .scope = {.businessId = _day.businessId(), .role = _role, .embedded = true},
             .arguments = ConsoleToken {*address, token}});
    }
    // Called with null too when no address can be formed; skipping the call would leave the
    // previous token's page in place.
    _card->setClaimWidget(claim);
}

void LiveQueueScreen::_refreshConsole(const LiveQueueBusiness &business)
{
    const LiveQueueSession &queue = *_liveQueue;
    const bool clinical = business.clinical;
    // active and paused come from the same status, so they are never both true; for a scheduled or
    // closed queue both are false.
    const bool active = queue.status() == QueueStatus::active;
    const bool paused = queue.status() == QueueStatus::paused;
    const bool busy = queue.busy();
    const std::optional<TokenDocument> &current = queue.current();
    const bool hasWaiting = !queue.waiting().empty();

    _pausedBanner->setVisible(paused);
    _card->setVisible(current.has_value());
    _idleCard->setVisible(!current);
    if (current) {
        CurrentTokenCard::Values values;
        values.token = *current;
        values.currentToken = queue.currentToken();
        values.transitionRevision = queue.transitionRevision();
        values.isOwner = _isOwner();
        values.queueActive = active;
        values.hasWaiting = hasWaiting;
        values.clinical = clinical;
        values.visitorWorkflow = business.visitorWorkflow;
        values.canControlQueue = business.canControlQueue;
        values.canManagePayments = business.canManagePayments;
        values.queueBusy = busy;
        _refreshClaim(*current);
        _card->setValues(values);
    } else {
        _idleCard->setValues({.active = active,
                              .paused = paused,
                              .hasWaiting = hasWaiting,
                              .hasSkipped = !queue.skipped().empty(),
                              .clinical = clinical,
                              .canControlQueue = business.canControlQueue,
                              .queueBusy = busy});
    }

    _pauseResume->setVisible(_isOwner());
    _pauseResume->setText(active ? u"Pause Queue"_s : u"Resume Queue"_s);
    if (_pauseShowsPause != active) {
        // Drawn only when it changes: every change of the queue comes through here.
        _pauseShowsPause = active;
        _pauseResume->setIcon(
            signIcon(active ? Sign::Pause : Sign::Play, paletteColour(ColourRole::OnAccent)));
    }
    // The button answers in four statuses; in any other, and while a change is running, the owner
    // still sees it but cannot press it.
    _pauseResume->setEnabled(!busy
                             && (active || paused || queue.status() == QueueStatus::scheduled
                                 || queue.status() == QueueStatus::closed));
    _walkIn->setEnabled(active);
    _bookingRequests->setTokens(queue.tokens(), business.canControlQueue);

    _rowsHeading->setText(clinical ? u"Upcoming Patients"_s : u"अगले विजिटर"_s);
    // A copy, so that the skipped tokens can be added at the end: waiting 4 and 6 with skipped 2
    // gives 4, 6, 2, not an order by number.
    std::vector<TokenDocument> rows = queue.waiting();
    rows.insert(rows.end(), queue.skipped().begin(), queue.skipped().end());
    QueueRowContext context;
    context.clinical = clinical;
    context.visitorWorkflow = business.visitorWorkflow;
    context.owner = _isOwner();
    context.canControlQueue = business.canControlQueue;
    context.canManagePayments = business.canManagePayments;
    context.status = queue.status();
    context.queueBusy = busy;
    _rows->setContext(context);
    _rows->setTokens(rows);
    _rows->setVisible(!rows.empty());
    _noRows->setText(clinical ? u"No upcoming patients."_s : u"कोई अगला विजिटर नहीं है।"_s);
    _noRows->setVisible(rows.empty());

    // Must come before the focus is placed: isVisibleTo also looks at the parents in between, and
    // would be false for a control on a page that is still hidden.
    _showPage(u"console"_s);
    if (!_focusPlaced && isVisible()) {
        // The page opened on its back button while it loaded. The keyboard starts on a control
        // that changes nothing by itself: on "Complete" or "Next" one stray Enter would end the
        // current patient and call the next, with no undo.
        _focusPlaced = true;
        // An active queue gives the walk-in button, otherwise the list of rows if it has any. With
        // neither, focus stays where it is and later refreshes do not try again, since
        // _focusPlaced is already set.
        QWidget *main = nullptr;
        if (_walkIn->isVisibleTo(this) && _walkIn->isEnabled())
            main = _walkIn;
        else if (_rows->isVisibleTo(this))
            main = _rows;
        if (main) {
            setFocusProxy(main);
            // Focus moves only if nothing holds it or the back button does, so a user who has
            // already tabbed elsewhere is left alone.
            if (!focusWidget() || focusWidget() == _back)
                main->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Tells whether an awaited answer may still touch this screen. The guard is tested first, as it is
// null once the screen is destroyed and the next test reads through it. The session is the one
// taken before the wait, so a replaced session makes the answer stale as well. Callers can use
// this without a living screen.
bool LiveQueueScreen::_current(const std::shared_ptr<QueueAnnouncementSession> &session,
                               const QPointer<LiveQueueScreen> &guard)
{
    return guard && guard->_announcement == session && BusinessAccessScope::isScreenOpen(guard);
}

// With the visitor workflow this opens a booking page and leaves the dialog flag alone. Otherwise
// it reads the booking category first, because the dialog is set up with it.
QCoro::Task<> LiveQueueScreen::_showAddCustomerDialog()
{
    const LiveQueueBusiness business = liveQueueBusiness(this);
    if (_liveQueue->status() != QueueStatus::active || !business.canControlQueue)
        co_return;
    if (business.visitorWorkflow) {
        _tokenActions->open(ConsolePage::VisitorBooking);
        co_return;
    }
    if (_walkInDialogOpen)
        co_return;
    // Raised before the first wait: without it a second click while the category is being read
    // would lead to a second dialog.
    _walkInDialogOpen = true;
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const QString businessId = _day.businessId();

    auto read = readWalkInBookingCategory(_deps.session.firestore, businessId);
    auto reading = attempt(std::move(read));
    Outcome<QString> category = co_await reading;
    if (!guard)
        co_return;
    // A failed read and a screen no longer current both end here with the flag lowered, but the
    // message appears only while the screen is current.
    if (category.error() || !_current(session, guard)) {
        if (category.error() && _current(session, guard))
            showSnackBar(this, u"Could not load booking details. Please try again."_s,
                         SnackBarKind::Error, kSnackBarTime);
        _walkInDialogOpen = false;
        co_return;
    }

    WalkInTokenSetup setup {.session = _deps.session,
                            .day = _day,
                            .addedBy = _actionTag(),
                            .category = std::move(category).value(),
                            .isCurrent = [session, guard] { return _current(session, guard); }};
    auto showing = showWalkInTokenDialog(this, std::move(setup));
    co_await showing;
    if (guard)
        guard->_walkInDialogOpen = false;
}

// Moves the queue by one action, then announces the token that came out of it. It returns silently
// if a change is running or the right to control the queue is missing. A caller awaiting the task
// waits for the announcement as well.
QCoro::Task<> LiveQueueScreen::_applyQueueAction(QueueAction action,
                                                 std::optional<qint64> tokenNumber)
{
    if (_liveQueue->busy() || !liveQueueBusiness(this).canControlQueue)
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const QString businessId = _day.businessId();
    // Captures copies of the guard and the id, not this, because the function is moved into the
    // session's call and may be run after the screen has gone.
    LiveQueueSession::Authorize authorize
        = [guard, businessId] { return BusinessAccessScope::requireMutation(guard, businessId); };
    auto applying
        = attempt(_liveQueue->apply(action, _actionTag(), std::move(authorize), tokenNumber));
    Outcome<QueueActionResult> applied = co_await applying;
    // An answer for a closed screen is dropped in silence, successful or not: the queue may have
    // moved, but no announcement is started here.
    if (!_current(session, guard))
        co_return;
    if (!applied) {
        showSnackBar(
            this,
            stateErrorOr(applied.error(),
                         u"Could not update the queue. Check your connection and try again."_s),
            SnackBarKind::Error, kSnackBarTime);
        co_return;
    }
    const QueueActionResult result = std::move(applied).value();
    if (!result.ok) {
        showSnackBar(this, kQueueChanged, SnackBarKind::Info, kSnackBarTime);
        co_return;
    }
    if (result.token) {
        auto playing = _playVoiceAnnouncement(*result.token);
        co_await playing;
    }
}

// Runs after a queue action and as the announce callback of the token actions. A token that is not
// a map is announced as an empty map, not refused. The queue is not touched here, so a failed
// announcement undoes nothing.
QCoro::Task<> LiveQueueScreen::_playVoiceAnnouncement(Value token)
{
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    if (!session)
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    auto announcing = session->announce(token.isMap() ? token.map() : ValueMap());
    const AnnouncementResult result = co_await announcing;
    if (!_current(session, guard))
        co_return;
    // Failure is shown as information, not as an error, because the token has been updated
    // already; other results pass without a message.
    if (result == AnnouncementResult::failed)
        showSnackBar(
            this, u"Token updated. Voice announcement is unavailable; call the patient manually."_s,
            SnackBarKind::Info, kSnackBarTime);
}

// Asks for the owner, where _applyQueueAction asks for canControlQueue, and passes true as a third
// argument to requireMutation, which that one leaves out.
QCoro::Task<> LiveQueueScreen::_toggleQueueStatus()
{
    if (_liveQueue->busy() || !_isOwner())
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const QString businessId = _day.businessId();
    LiveQueueSession::Authorize authorize = [guard, businessId] {
        return BusinessAccessScope::requireMutation(guard, businessId, true);
    };
    auto toggling = attempt(_liveQueue->toggleStatus(std::move(authorize)));
    const Outcome<bool> toggled = co_await toggling;
    if (!_current(session, guard))
        co_return;
    // The outcome can say no in two ways: without a value the call itself failed, and a value of
    // false means the toggle was not carried out. A true needs no message.
    if (!toggled)
        showSnackBar(this, u"Could not change queue status. Check your connection and try again."_s,
                     SnackBarKind::Error, kSnackBarTime);
    else if (!toggled.value())
        showSnackBar(this, u"Queue changed. Review its latest status and try again."_s,
                     SnackBarKind::Info, kSnackBarTime);
}

} // namespace parvelo
