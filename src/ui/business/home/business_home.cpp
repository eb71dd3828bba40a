/*
 * Shows the business home as one page at a time, chosen by state. _rebuild reads the access
 * decision, the user's own profile and the values drawn from them, and passes a state name to
 * _show, which builds a page when that name changes. It runs again on access changes, on news from
 * the BusinessHomeController, at the turn of the business date and when the application becomes
 * active. Presses on the queue home open other screens through the screen opener in the deps.
 * Coroutines that use the home after a wait test a QPointer first, since the home can be destroyed
 * meanwhile.
 */
#include "ui/business/home/business_home.h"

#include "models/business/business_category.h"
#include "models/business/business_clock.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/http/http_client.h"
#include "platform/url/url_checks.h"
#include "platform/url/url_opener.h"
#include "services/business/admin_notice_service.h"
#include "services/business/business_access_controller.h"
#include "services/shell/app_notifications.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/business/home/business_home_header.h"
#include "ui/business/home/business_home_slots.h"
#include "ui/business/home/clinic_qr_dialog.h"
#include "ui/business/home/dashboard_menu_grid.h"
#include "ui/business/home/global_notice_dialog.h"
#include "ui/business/home/queue_home_card.h"
#include "ui/business/home/visitor_reminder_alert.h"
#include "ui/business/profile/profile_edit_action.h"
#include "ui/business/profile/profile_photo_action.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// A window wider than this gets the six-column menu.
constexpr int kWideWindow = 600;

const QString kOwner = u"owner"_s;

QPushButton *footerButton(const QString &objectName, const QString &text, Sign sign)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setIcon(signIcon(sign, paletteColour(ColourRole::SecondaryText)));
    setButtonLook(button, ButtonLook::Link);
    // Auto default lets Enter and Return press the focused button as well as Space.
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

BusinessHome::BusinessHome(BusinessHomeDeps deps, BusinessAccessController &controller,
                           bool showQueueHome, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _controller(controller)
    , _showQueueHome(showQueueHome)
    , _pages(*this)
{
    setObjectName(u"businessHome"_s);
    // The uid is read once and kept. A home made with nobody signed in keeps an empty _user and
    // stays on the error page, even if somebody signs in later.
    if (const std::optional<AuthUser> user = _deps.session.auth.currentUser())
        _user = user->uid;
    _state = std::make_unique<BusinessHomeController>(_deps.session, _controller, _user,
                                                      [this] { _rebuild(); });
    _reminderAlert = new VisitorReminderAlert(
        this, _deps.screens, [auth = &_deps.session.auth] { return auth->currentUid(); },
        _deps.session.clock);

    // The desktop's nearest thing to a resume: the window becomes active again, perhaps
    // after the computer slept through midnight.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state != Qt::ApplicationActive)
                        return;
                    // The rebuild comes first to catch up on a date that changed in the meantime.
                    // The timer is then set afresh from the clock, because the wait it still had
                    // left may no longer end at midnight.
                    _rebuild();
                    _scheduleBusinessDateRefresh();
                });
    }
    _scheduleBusinessDateRefresh();

    connect(&_deps.session.notifications, &AppNotifications::visitorReminders, this,
            [this](const QString &businessId) {
                // The alert is raised only when the business id equals the signed-in uid; a member
                // whose uid differs from the business id gets none from this signal.
                if (_user && businessId == *_user)
                    _showVisitorReminderAlert();
            });

    connect(&_controller, &BusinessAccessController::accessChanged, this, &BusinessHome::_rebuild);
    // Shows the first page without waiting for a signal. It has to follow the creation of _state,
    // which _rebuild uses as soon as there is a user.
    _rebuild();
}

BusinessHome::~BusinessHome() = default;

QString BusinessHome::pageState() const
{
    // The state of a queue home has a key after a slash, which is cut off here: "queueHome/x"
    // gives "queueHome", while "waiting" has no slash and comes back whole.
    return _pages.state().section(u'/', 0, 0);
}

const std::optional<QueueDay> &BusinessHome::today() const
{
    return _today;
}

// A separate question from the QPointer guards: those tell whether the widget still exists, this
// asks whether its screen is still open. _logout and _startQueue ask both before they show
// anything after a wait.
bool BusinessHome::_mounted() const
{
    return BusinessAccessScope::isScreenOpen(this);
}

// The first matching branch wins, so the order of the tests counts. With access refused and the
// profile missing, for example, the waiting page appears and not the error page, because the
// refusal is tested first.
void BusinessHome::_rebuild()
{
    const BusinessAccess &access = _controller.access();
    if (!_user) {
        // Nobody was signed in when the home was made: the auth gate is about to show the
        // login page, and sign-out is the only way on from here.
        _show(u"error"_s, [this] { return _errorPage(); });
        return;
    }
    const BusinessHomeController::OwnProfile own = _state->ownProfile();
    if (own == BusinessHomeController::OwnProfile::waiting || !access.allowed()) {
        // A refused decision replaces the whole home through the gate in a moment.
        _show(u"waiting"_s, [] { return busyPage(u"businessHomeWaiting"_s); });
        return;
    }
    if (own == BusinessHomeController::OwnProfile::missing) {
        _show(u"error"_s, [this] { return _errorPage(); });
        return;
    }
    if (access.registrationPending()) {
        // The form keeps what the user typed across later snapshots of the profile.
        _show(u"registration"_s,
              [this] { return registrationPage(_deps, _controller.businessProfileView()); });
        return;
    }
    const BusinessHomeValues values = _state->values();
    // All three conditions must hold for the provider dashboard. A staff member of the same care
    // provider falls through to the queue home, and so does the owner when _showQueueHome is set.
    if (values.role == kOwner && BusinessCategory::isCareProvider(Value(values.category))
        && !_showQueueHome) {
        _show(u"provider"_s, [this, values] {
            std::function<QWidget *()> ownCounter;
            // A medical store has no counter of its own; labs and scanning centres do.
            if (values.category != u"Medical") {
                // The nested home is made with showQueueHome true, which makes its own _rebuild
                // skip this branch; with false it would show the provider dashboard again instead
                // of the counter. It shares this home's controller, held by address, so the
                // controller must outlive it too.
                ownCounter = [deps = _deps, controller = &_controller] {
                    return new BusinessHome(deps, *controller, true);
                };
            }
            return providerDashboard(_deps, _controller, std::move(ownCounter));
        });
        return;
    }
    // The key is part of the state, so a change of the key builds a new queue home, while an equal
    // key keeps the page as it stands. The builder refers to the local values and must therefore
    // run before _show returns.
    _show(u"queueHome/"_s + values.key(), [this, &values] { return _queueHome(values); });
}

bool BusinessHome::_show(const QString &state, const std::function<QWidget *()> &build)
{
    // The pointers to the old page's parts and the day are cleared before the builder runs,
    // because _queueHome fills them in again. For any other page they stay empty, and the methods
    // that use them then skip that work.
    const bool built = _pages.show(state, [&] {
        _header = nullptr;
        _queueCard = nullptr;
        _menu = nullptr;
        _today.reset();
        return build();
    });
    // Focus moves only when a new page was built, so a rebuild that ends in the same state does
    // not take it from the control in use. A home that is not visible yet gets its focus in
    // showEvent.
    if (built && isVisible() && _pages.current())
        _pages.current()->setFocus(Qt::OtherFocusReason);
    return built;
}

QWidget *BusinessHome::_errorPage()
{
    auto *page = new QWidget;
    page->setObjectName(u"businessProfileErrorPage"_s);
    setSurface(page, SurfaceLook::Page);

    auto *sign = new QLabel;
    sign->setObjectName(u"businessProfileErrorSign"_s);
    sign->setPixmap(signPixmap(Sign::Error, paletteColour(ColourRole::Danger), 80));

    auto *text = new QLabel(u"Profile data not found or setup is incomplete!"_s);
    text->setObjectName(u"businessProfileErrorText"_s);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    setTone(text, ColourRole::MutedText);

    auto *logout = new QPushButton(u"Logout and try again"_s);
    logout->setObjectName(u"businessProfileErrorLogout"_s);
    logout->setIcon(signIcon(Sign::Logout, paletteColour(ColourRole::OnAccent)));
    setButtonLook(logout, ButtonLook::Primary);
    logout->setMinimumHeight(40);
    logout->setAutoDefault(true);
    connect(logout, &QPushButton::clicked, this, [this] { detach(_logout()); });

    layout::set(
        page,
        layout::column({layout::stretch(0), layout::Item(sign).aligned(Qt::AlignHCenter), text,
                        layout::Item(logout).aligned(Qt::AlignHCenter), layout::stretch(0)}));
    // _show and showEvent put the focus on the page itself; the proxy hands it on to the button.
    page->setFocusProxy(logout);
    return page;
}

QWidget *BusinessHome::_queueHome(const BusinessHomeValues &values)
{
    _today = values.today;

    auto *content = new QWidget;
    content->setObjectName(u"queueHomeContent"_s);
    setSurface(content, SurfaceLook::TintedPage);

    auto *header
        = new BusinessHomeHeader(values.businessName, values.subtitle, values.role == kOwner);
    // A new header may be built while an upload is running. The flag lives in the home, so the new
    // header starts out in the same state as the one it replaces.
    header->setUploadingPhoto(_uploadingPhoto);
    // The file host may be unset, so it is tested before the call; the header then gets an empty
    // address.
    header->setPhoto(values.photoAddress, _deps.photos.fileHost ? _deps.photos.fileHost() : QUrl(),
                     HttpClient::shared());
    _header = header;
    connect(header, &BusinessHomeHeader::logoutPressed, this, [this] { detach(_logout()); });
    connect(header, &BusinessHomeHeader::profilePressed, this, [this] { _onProfileAction(false); });
    connect(header, &BusinessHomeHeader::photoPressed, this, [this] { _onProfileAction(true); });

    QWidget *banner = nullptr;
    if (values.visitorWorkflow && values.role == kOwner) {
        // These callbacks run after this method has returned, when the caller's values are gone,
        // so the first one holds its own copy.
        banner = visitorReminderBanner(
            _deps, values.businessId,
            [this, values] { _open(DashboardScreen::VisitorCases, values, u"pending"_s); },
            [this] { _showVisitorReminderAlert(); });
    }

    HomeActionCard *reception = nullptr;
    if (values.politician) {
        HomeActionCard::Look look;
        look.fill = ColourRole::AccentContainer;
        look.fillEnd = ColourRole::AccentContainer;
        look.ink = ColourRole::Text;
        look.sign = Sign::People;
        look.trailing = Sign::ArrowForward;
        reception = new HomeActionCard(look);
        reception->setObjectName(u"politicianReceptionCard"_s);
        reception->setTitle(u"लाइव विजिटर सूची"_s);
        reception->setSubtitle(u"कौन किस काम से आया है देखें और स्वयं चुनकर अंदर बुलाएँ।"_s);
        connect(reception, &QAbstractButton::clicked, this,
                [this, businessId = values.businessId] { _openPoliticianReception(businessId); });
        content->setFocusProxy(reception);
    } else {
        _queueCard = new QueueHomeCard(_deps.session.firestore, values.today.id());
        // As with the photo, a card built while a queue is being opened takes over the busy state
        // from the home.
        _queueCard->setOpening(_openingQueue);
        _queueCard->setCanControlQueue(values.canControlQueue);
        connect(_queueCard, &QueueHomeCard::pressed, this,
                [this, day = QueueDay::ofBusiness(values.today.id(), values.businessId),
                 role = values.role] {
                    // The home's queue is always a real day of its own business.
                    if (!_queueCard || !day)
                        return;
                    // The card is asked at the press, not when it is built. If the queue exists,
                    // its screen opens at once; otherwise _startQueue opens the queue first and
                    // shows the screen after that has succeeded.
                    if (_queueCard->queueExists())
                        _openLiveQueueScreen(*day, role);
                    else
                        detach(_startQueue(*day, role));
                });
        content->setFocusProxy(_queueCard);
    }

    // _addMenuTiles and _updateWide both work on _menu, so the grid has to be stored before they
    // are called.
    _menu = new DashboardMenuGrid;
    _addMenuTiles(values);

    QWidget *notice = noticeCard(_deps);

    HomeActionCard *bookings = nullptr;
    if (values.role == kOwner && (values.category == u"Clinic" || values.category == u"Hospital")) {
        HomeActionCard::Look look;
        look.sign = Sign::Payments;
        look.trailing = Sign::ChevronRight;
        bookings = new HomeActionCard(look);
        bookings->setObjectName(u"onlineBookingCard"_s);
        bookings->setTitle(u"ऑनलाइन बुकिंग और क्लिनिक भुगतान"_s);
        bookings->setSubtitle(u"टोकन की गिनती, परामर्श शुल्क और देय राशि"_s);
        connect(bookings, &QAbstractButton::clicked, this,
                [this, values] { _open(DashboardScreen::OnlineBookingReport, values); });
    }

    // Exactly one of reception and _queueCard is set, and banner and bookings may be null as well,
    // so the column is handed null entries as a matter of course.
    layout::set(content,
                layout::column({header,
                                layout::column({banner, reception, _queueCard.data(), _menu.data(),
                                                notice, bookings, _footer()},
                                               {.spacing = 16, .margins = QMargins(16, 0, 16, 0)}),
                                layout::stretch(0)},
                               {.spacing = 16, .margins = QMargins(0, 0, 0, 16)}));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"queueHomePage"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport instead of keeping its own size, so a page
    // without a horizontal bar scrolls up and down only.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // Focus set on the page runs along a chain of proxies: from the scroll area to the content and
    // on to the reception card or the queue card.
    scroll->setFocusProxy(content);
    // A new grid starts with three columns, and a rebuild need not be followed by a resize, so the
    // width is applied here.
    _updateWide();
    return scroll;
}

QWidget *BusinessHome::_footer()
{
    auto *footer = new QWidget;
    footer->setObjectName(u"businessHomeFooter"_s);

    auto *guide = footerButton(u"businessGuideButton"_s, u"Guidelines"_s, Sign::Book);
    connect(guide, &QPushButton::clicked, this,
            [this] { detach(_openLink(_deps.session.capabilities.businessGuideUri())); });
    auto *privacy = footerButton(u"privacyPolicyButton"_s, u"Privacy Policy"_s, Sign::Policy);
    connect(privacy, &QPushButton::clicked, this,
            [this] { detach(_openLink(_deps.session.capabilities.privacyPolicyUri())); });
    auto *support = footerButton(u"supportButton"_s, u"Support / Help"_s, Sign::Headset);
    connect(support, &QPushButton::clicked, this, [this] { showSupportDialog(this, _deps); });

    layout::set(footer,
                layout::row({layout::stretch(0), guide, layout::stretch(0), privacy,
                             layout::stretch(0), support, layout::stretch(0)},
                            {.spacing = {}, .margins = QMargins(0, 0, 0, 0)}));
    return footer;
}

void BusinessHome::_addMenuTiles(const BusinessHomeValues &values)
{
    for (const DashboardMenuEntry &entry : dashboardMenu(Value(values.category), values.role)) {
        _menu->addTile(dashboardTileSign(entry.tile, values.clinical), entry.label,
                       dashboardTileColour(entry.tile),
                       [this, tile = entry.tile, values] { _onTile(tile, values); });
    }
}

void BusinessHome::_onTile(DashboardTile tile, const BusinessHomeValues &values)
{
    // The role is checked before anything else, so a refused tile gives its message and neither
    // opens a dialog nor reaches the booking check.
    if (const std::optional<QString> refusal = dashboardTileRefusal(tile, values.role)) {
        showSnackBar(this, *refusal, SnackBarKind::Error, std::chrono::seconds(4));
        return;
    }
    if (tile == DashboardTile::ClinicQr) {
        detach(_showClinicQRCode(values.businessId, values.businessName));
        return;
    }
    // _canBook shows a message when it refuses, so it must be asked second: for a tile that does
    // not book, the left side is false and no message appears. A tile without a target falls out
    // at the end and opens nothing.
    if (dashboardTileBooks(tile) && !_canBook())
        return;
    if (const std::optional<DashboardTileTarget> target
        = dashboardTileTarget(tile, values.clinical))
        _open(target->screen, values, target->filter);
}

void BusinessHome::_open(DashboardScreen screen, const BusinessHomeValues &values, QString filter)
{
    _deps.screens.open(this, values.request(screen, std::move(filter)));
}

void BusinessHome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _updateWide();
}

void BusinessHome::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The notice needs the home in its place under the access scope, which it is only once
    // shown: the gate builds the page before it puts it on its navigator.
    if (!_noticeChecked) {
        // The flag is set before the check starts, so later show events of the same home do not
        // start it again.
        _noticeChecked = true;
        _checkGlobalPopup();
    }
    _updateWide();
    // A spontaneous show comes from the window system, as when a minimised window is restored; the
    // focus then stays where it was.
    if (!event->spontaneous() && _pages.current())
        _pages.current()->setFocus(Qt::OtherFocusReason);
}

void BusinessHome::_updateWide()
{
    // The width of the whole window counts, not that of the home. The test is strict: 600 gives
    // three columns and 601 gives six. There is no menu while a page other than the queue home is
    // shown.
    if (_menu)
        _menu->setWide(window()->width() > kWideWindow);
}

void BusinessHome::_scheduleBusinessDateRefresh()
{
    // The timer is made on the first call and used again by the later ones, which come from its
    // own timeout and from the application becoming active. It fires once per start, so each
    // timeout has to set the next wait.
    if (!_dateRefreshTimer) {
        _dateRefreshTimer = _deps.session.timers.createTimer(this);
        _dateRefreshTimer->setSingleShot(true);
        connect(_dateRefreshTimer, &Timer::timeout, this, [this] {
            // The rebuild reads the date from the clock, so a timer that fires early changes
            // nothing and simply waits again for the rest.
            _rebuild();
            _scheduleBusinessDateRefresh();
        });
    }
    _dateRefreshTimer->stop();
    // Rounding up keeps the timer from being set short of midnight: with 1.5 ms left it waits 2
    // ms, where cutting off would give 1 ms and a rebuild still on the old date.
    const auto untilMidnight = std::chrono::ceil<std::chrono::milliseconds>(
        untilNextBusinessDate(_deps.session.clock.now()));
    _dateRefreshTimer->start(untilMidnight);
}

QCoro::Task<> BusinessHome::_logout()
{
    // A second press while a sign-out is running ends here.
    if (_signingOut)
        co_return;
    _signingOut = true;
    const QPointer<BusinessHome> guard(this);
    auto signingOut = attempt(_deps.session.signOut);
    const Outcome<> outcome = co_await signingOut;
    if (!guard)
        co_return;
    // A successful sign-out needs nothing more here: the auth gate drops every business page
    // and shows the login page.
    if (!outcome && _mounted()) {
        showSnackBar(this, u"Could not sign out. Please retry."_s, SnackBarKind::Error,
                     std::chrono::seconds(4));
    }
    // Reached after a failure too, since that arrives as an Outcome, so the user can press the
    // button again.
    _signingOut = false;
}

// Day and role are taken by value: the coroutine keeps its parameters in its own frame, while
// references to the caller's objects could be dead after the first wait.
QCoro::Task<> BusinessHome::_startQueue(QueueDay day, QString role)
{
    const QString businessId = day.businessId();
    if (_state->isPolitician()) {
        _openPoliticianReception(businessId);
        co_return;
    }
    if (_openingQueue)
        co_return;
    // Set before the first wait, so a second press of the card returns above instead of opening
    // the queue twice.
    _openingQueue = true;
    if (_queueCard)
        _queueCard->setOpening(true);

    const QPointer<BusinessHome> guard(this);
    // The check is handed to openQueue as a function and holds the guard, not a bare pointer to
    // the home, because the home may be gone when it runs.
    std::function<QCoro::Task<>()> checkAccess
        = [guard, businessId] { return _requireQueueAccess(guard, businessId); };
    auto opening = attempt(&BusinessHomeController::openQueue, _deps.session,
                           std::optional<QueueDay>(day), std::move(checkAccess));
    const Outcome<> outcome = co_await opening;
    if (!guard)
        co_return;
    if (_mounted()) {
        if (outcome) {
            _openLiveQueueScreen(day, role);
        } else {
            showSnackBar(this, BusinessHomeController::openQueueError(outcome.error()),
                         SnackBarKind::Error, std::chrono::seconds(4));
        }
    }
    _openingQueue = false;
    // The card is tested again because a rebuild during the wait may have removed or replaced it.
    // A replacement took the busy state from _openingQueue when it was built, so it is released
    // here as well.
    if (_queueCard)
        _queueCard->setOpening(false);
}

// Static, so that it does not depend on a living home: what it needs comes in as a guard and a
// copied id.
QCoro::Task<> BusinessHome::_requireQueueAccess(QPointer<BusinessHome> home, QString businessId)
{
    auto checking = BusinessAccessScope::requireMutation(home.data(), businessId);
    co_await checking;
    // The home can vanish during the check. The exception then makes the check fail, so that it
    // does not pass for a page that no longer exists.
    if (!home)
        throw StateError(u"Business access changed. Reopen the screen."_s);
}

void BusinessHome::_openLiveQueueScreen(const QueueDay &day, const QString &role)
{
    // Both ways to the live queue pass through here, the press on an existing queue and the end of
    // _startQueue, so a politician's office is sent to its reception in either case.
    if (_state->isPolitician()) {
        _openPoliticianReception(day.businessId());
        return;
    }
    const PageRequest request {.page = DashboardScreen::LiveQueue,
                               .scope = {.businessId = day.businessId(), .role = role},
                               .arguments = day};
    _deps.screens.open(this, request);
}

bool BusinessHome::_canBook()
{
    const BusinessAccess &access = _controller.access();
    // A politician's office books visitors, not queue tokens: every member may.
    if (access.allowed() && _state->isPolitician())
        return true;
    // A staff member without queue control is refused here, while one in a politician's office has
    // already got true above. The message is shown here, so the caller just stops.
    if (access.canControlQueue())
        return true;
    showSnackBar(this, u"The owner has not enabled queue changes for your account."_s,
                 SnackBarKind::Info, std::chrono::seconds(4));
    return false;
}

void BusinessHome::_openPoliticianReception(const QString &businessId)
{
    const PageRequest request {.page = DashboardScreen::PoliticianReception,
                               .scope = {.businessId = businessId}};
    _deps.screens.open(this, request);
}

QCoro::Task<> BusinessHome::_showClinicQRCode(QString businessId, QString businessName)
{
    auto showing = showClinicQRCode(this, _deps.session.capabilities.clinicBookingUri(businessId),
                                    std::move(businessName));
    co_await showing;
}

QCoro::Task<> BusinessHome::_openLink(QUrl address)
{
    // Only a checked web address goes to the system, never whatever a setting holds.
    const std::optional<QUrl> checked = webAddress(address.toString(QUrl::FullyEncoded));
    if (!checked)
        co_return;
    const QPointer<BusinessHome> guard(this);
    auto open = _deps.session.urlOpener.open(*checked);
    auto opening = attempt(std::move(open));
    // There are two ways to fail, an error from the call or a finished call that answers false,
    // and both lead to the same message.
    const Outcome<bool> opened = co_await opening;
    // Without a browser the button would otherwise seem dead: say so, as the console's call
    // and chat buttons do.
    if (guard && !(opened && opened.value()))
        showSnackBar(this, u"Unable to open browser!"_s, SnackBarKind::Error,
                     std::chrono::seconds(4));
}

void BusinessHome::_checkGlobalPopup()
{
    detach(checkGlobalPopup(this, AdminNoticeService(_deps.session.firestore, _deps.session.timers),
                            &_noticeShown));
}

void BusinessHome::_showVisitorReminderAlert()
{
    _reminderAlert->show();
}

void BusinessHome::_onProfileAction(bool photo)
{
    // The role comes from the access decision at the moment of the press, not from the values the
    // header was built with.
    if (_controller.access().role() != kOwner) {
        showSnackBar(this,
                     photo ? u"Only the Owner can update the photo!"_s
                           : u"Only the Owner can edit the profile!"_s,
                     SnackBarKind::Error, std::chrono::seconds(4));
        return;
    }
    if (photo)
        _onPhoto();
    else
        _onEditProfile();
}

void BusinessHome::_onEditProfile()
{
    if (!_user)
        return;
    detach(ProfileEditAction::_showProfileEditOTPDialog(this, _deps.session, &_deps.screens, *_user,
                                                        _state->ownDocument()));
}

void BusinessHome::_onPhoto()
{
    if (_uploadingPhoto || !_user)
        return;
    // The upload can outlast the home, so the hooks hold a guard: once the home is gone, mounted
    // and uploading answer false and setUploading does nothing. The uid is read anew at each call.
    const QPointer<BusinessHome> home(this);
    ProfilePhotoHome hooks;
    hooks.widget = this;
    hooks.mounted = [home] { return home && home->_mounted(); };
    hooks.signedInUid = [auth = &_deps.session.auth] { return auth->currentUid(); };
    hooks.uploading = [home] { return home && home->_uploadingPhoto; };
    hooks.setUploading = [home](bool uploading) {
        if (home)
            home->_setUploadingPhoto(uploading);
    };
    detach(pickAndUploadImage(std::move(hooks), _deps.photos, &_deps.session.firestore, *_user));
}

void BusinessHome::_setUploadingPhoto(bool uploading)
{
    // The flag is kept even when there is no header, and the next header built by _queueHome picks
    // it up.
    _uploadingPhoto = uploading;
    if (_header)
        _header->setUploadingPhoto(uploading);
}

} // namespace parvelo
