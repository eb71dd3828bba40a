/*
 * Builds a customer's home page and keeps it in step with the signed-in account, the booking
 * history, the business date and the chosen section. A change in one of these updates the members
 * here and then runs _rebuild(), which decides afresh what is shown and which parts may stay
 * active. The uid is read once, at construction, and later actions compare the live account with
 * it. Work that waits, such as dialogs, sign-out and profile reads, runs as detached coroutines
 * that check a ScreenGuard before touching the page again.
 */
#include "ui/customer/customer_dashboard.h"

#include "models/business/business_clock.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/url/url_checks.h"
#include "services/customer/customer_booking_details_remote.h"
#include "services/customer/customer_booking_remote.h"
#include "services/customer/customer_profile_service.h"
#include "services/customer/customer_receipt_storage_native.h"
#include "services/customer/customer_token_source.h"
#include "ui/accounts/quick_appointment_button.h"
#include "ui/customer/claim/customer_booking_claim_dialog.h"
#include "ui/customer/customer_button.h"
#include "ui/customer/customer_link_actions.h"
#include "ui/customer/customer_profile_dialog.h"
#include "ui/customer/customer_token_list.h"
#include "ui/customer/customer_tracker.h"
#include "ui/customer/details/customer_booking_details_screen.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/unbuilt_screen_page.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kDashboardBodyWidth = 1000;

// "&&": a button's text reads a lone "&" as its shortcut's mark.
const QString kDestinationNames[] = {u"My tokens"_s, u"Find a clinic"_s, u"Account && help"_s};
// The three destination arrays are read with one index, which is also the Section value, so their
// order must follow the enum.
const QString kDestinationObjects[] = {u"MyTokens"_s, u"FindClinic"_s, u"Account"_s};
const Sign kDestinationSigns[] = {Sign::CalendarCheck, Sign::MedicalServices, Sign::ManageAccounts};

const QString kRecordFailed
    = u"Booking reference received. Device history could not be saved; copy your reference and "
      u"check its status with the clinic."_s;

/// `content` at the top of a scrolling page, centred and at most kDashboardBodyWidth wide.
QScrollArea *sectionPage(QWidget *content, const QString &objectName)
{
    content->setMaximumWidth(kDashboardBodyWidth);
    auto *inner = new QWidget;
    layout::set(
        inner,
        layout::row({layout::stretch(), layout::Item(content).stretched(1), layout::stretch()},
                    {.spacing = 0, .margins = QMargins()}));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    return scroll;
}

// An empty string stands for nobody signed in; the dashboard's account checks treat an empty uid
// as no account.
QString signedInUid(const AuthClient &auth)
{
    return auth.currentUid().value_or(QString());
}

CustomerDashboard::History programHistory(const CustomerScreenDeps &deps)
{
    // The uid is fixed here and captured by the reader, so later pages are still asked for in the
    // name of the account that opened the dashboard, even if another one has signed in since.
    const QString uid = signedInUid(deps.session.auth);
    // A remote holds no state of its own: one per page read follows the account signed in
    // at that read.
    CustomerBookingSession::PageReader loadPage
        = [session = deps.session, storage = &deps.secureStorage,
           uid](std::optional<QString> cursor) {
              return CustomerBookingRemote::of(session, *storage).page(uid, std::move(cursor));
          };
    return {.loadPage = std::move(loadPage),
            .storage = std::shared_ptr<CustomerReceiptStorage>(
                createCustomerReceiptStorage(deps.receiptsFolder))};
}

} // namespace

// `deps` is copied, not moved, into the other constructor: programHistory() reads it in the same
// argument list, and the order in which arguments are evaluated is unspecified.
CustomerDashboard::CustomerDashboard(CustomerScreenDeps deps, QWidget *parent)
    : CustomerDashboard(deps, programHistory(deps), parent)
{ }

CustomerDashboard::CustomerDashboard(CustomerScreenDeps deps, History history, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
{
    setObjectName(u"customerDashboard"_s);
    AuthClient &auth = _deps.session.auth;
    _user = auth.currentUser();
    // _uid keeps this value for the dashboard's whole life, while _user follows the sign-in state.
    // The page is shown only while the two agree.
    _uid = _user ? _user->uid : QString();

    _bookings = std::make_unique<CustomerBookingSession>(_uid, std::move(history.loadPage),
                                                         std::move(history.storage));
    connect(_bookings.get(), &CustomerBookingSession::changed, this, [this] { _changed(); });
    AuthClient *authClient = &auth;
    _tokenSource = std::make_unique<FirestoreCustomerTokenSource>(
        _deps.session.firestore, [authClient] { return authClient->currentUid(); });
    // Set before anything is drawn, because _rebuild() hands it to the token list and record()
    // uses it to pick a receipt's filter.
    _today = queueDateKey(businessDate(_deps.session.clock.now()));

    // The page: an app bar, the sections and their navigation.
    PageBar bar = pageBar(this, u"customerDashboard"_s, u"Customer dashboard"_s);
    // The home of the account: there is nothing to go back to.
    bar.back->hide();
    _refreshButton = barIconButton(u"customerRefresh"_s, Sign::Refresh, u"Refresh my tokens"_s);
    connect(_refreshButton, &QPushButton::clicked, this, [this] { detach(_refreshTokens()); });
    QPushButton *security
        = barIconButton(u"customerSecurityButton"_s, Sign::Shield, u"Login & security"_s);
    connect(security, &QPushButton::clicked, this, [this] { detach(_security()); });
    bar.row->addWidget(_refreshButton);
    bar.row->addWidget(security);

    // Pages are added in the order of Section, since _rebuild() uses the enum's value as the
    // stack's index.
    _sections = new QStackedWidget;
    _sections->setObjectName(u"customerSections"_s);
    CustomerTokenList::Deps listDeps {
        .bookings = *_bookings,
        .source = *_tokenSource,
        .timers = _deps.session.timers,
        .urlOpener = _deps.session.urlOpener,
        .uid = _uid,
        .isCurrent = [this] { return _sameAccountNow(); },
        .findClinic = [this] { setSection(Section::findClinic); },
        .openDetails = [this](CustomerBookingReceipt receipt) { _openDetails(receipt); },
    };
    _tokens = new CustomerTokenList(std::move(listDeps), _homeHeader());
    _sections->addWidget(sectionPage(_tokens, u"customerTokensPage"_s));
    if (!_uid.isEmpty()) {
        // The tracker's booking flow may deliver its receipt after a wait, so the callback holds a
        // QPointer and does nothing once the dashboard is gone.
        const QPointer<CustomerDashboard> self(this);
        _tracker = new CustomerTracker(_deps, [self](CustomerBookingReceipt receipt) {
            if (self)
                self->record(receipt);
        });
        _sections->addWidget(centredColumn(_tracker, kDashboardBodyWidth));
    } else {
        // Without an account there is no finder, but an empty page still takes index 1 so that the
        // account page stays at index 2.
        _sections->addWidget(new QWidget);
    }
    const QPointer<CustomerDashboard> self(this);
    _account = new CustomerAccountSection(_deps.session.capabilities.supportContacts(),
                                          {.retryProfile = [this] { detach(_loadProfile()); },
                                           .editProfile = [this] { detach(_editProfile()); },
                                           .security = [this] { detach(_security()); },
                                           .callSupport = [this] { _openSupport(false); },
                                           .emailSupport = [this] { _openSupport(true); },
                                           .signOut = [this] { detach(_logout()); }});
    _sections->addWidget(sectionPage(_account, u"customerAccountPage"_s));

    // The rail must be built before the bottom bar or at least as a whole: each call appends three
    // buttons to _destinations, and _rebuild() relies on those groups of three.
    _rail = _navigation(true);
    _bottomBar = _navigation(false);
    _main = layout::panel(
        u"customerMain"_s,
        layout::column({bar.bar,
                        layout::Item(layout::row({_rail, layout::Item(_sections).stretched(1)},
                                                 {.spacing = 0, .margins = QMargins()}))
                            .stretched(1),
                        _bottomBar},
                       {.spacing = 0, .margins = QMargins()}));

    _states = new PageStates(
        {.messagePage = u"customerSessionPage"_s, .message = u"customerSessionMessage"_s});
    _states->addPage(_main);
    layout::set(this, layout::column({_states}, {.spacing = 0, .margins = QMargins()}));

    // Every notice replaces _user, but the card generation moves only when the account is no
    // longer the one the page was opened for. A notice about the same account therefore redraws
    // the page without starting a new generation.
    _userSubscription = auth.userChanges([self](const std::optional<AuthUser> &user) {
        if (!self)
            return;
        self->_user = user;
        if (!user || user->uid != self->_uid)
            ++self->_cardGeneration;
        self->_rebuild();
    });

    // The timer fires once per arming; _refreshDate() arms it again after each run.
    _dateTimer = _deps.session.timers.createTimer(this);
    _dateTimer->setSingleShot(true);
    connect(_dateTimer, &Timer::timeout, this, [this] { _refreshDate(); });
    _scheduleDateRefresh();
    // The desktop's nearest thing to a resume: the window becomes active again, perhaps
    // after the computer slept through midnight.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        _refreshDate();
                });
    }

    // Loading starts only now because `changed` leads to _rebuild(), which uses the token list,
    // the navigation and the page states created above. With no account there is no history to ask
    // for.
    if (!_uid.isEmpty())
        _bookings->load();
    _layoutForWidth();
    _rebuild();
}

CustomerDashboard::~CustomerDashboard()
{
    // Callbacks are cut off first, so that neither a sign-in notice nor a `changed` sent during
    // dispose() can rebuild a half-destroyed page. The pages are then deleted by hand: left to
    // QWidget's destructor, they would go only after the members _bookings and _tokenSource, which
    // the token list refers to.
    _userSubscription = {};
    _bookings->disconnect(this);
    _bookings->dispose();
    // The cards' listeners go before the source they follow.
    delete _states;
    _states = nullptr;
}

bool CustomerDashboard::_sameAccountNow() const
{
    // Asks the auth client directly, so it notices a change of account even before the
    // subscription has delivered it. Actions use this check, before they start and again after a
    // wait.
    return !_uid.isEmpty() && _deps.session.auth.currentUid() == _uid;
}

bool CustomerDashboard::_shownForAccount() const
{
    // Compares with the last user delivered by the subscription, which is what the page is drawn
    // from.
    return !_uid.isEmpty() && _user && _user->uid == _uid;
}

void CustomerDashboard::setSection(Section section)
{
    // Choosing the current section again does nothing, so it neither refreshes the cards nor
    // redraws the page.
    if (_section == section)
        return;
    _section = section;
    _rebuild();
}

void CustomerDashboard::_changed()
{
    _rebuild();
}

void CustomerDashboard::_rebuild()
{
    // For another account, or none, the cards are cleared and the finder is made inactive before
    // the message covers the page, so neither keeps working behind it. The method can run any
    // number of times, and a later notice with the original uid brings the page back.
    if (!_shownForAccount()) {
        _tokens->clearCards();
        _activateTracker(false);
        _states->showMessage(sessionChangedText);
        return;
    }
    _states->showPage(_main);
    _sections->setCurrentIndex(int(_section));
    for (int i = 0; i < _destinations.size(); ++i) {
        // Buttons 0 to 2 are the rail and 3 to 5 the bottom bar, so both are kept marked although
        // one is hidden. Index 4 gives 4 % 3 = 1, the bar's "Find a clinic".
        const bool chosen = i % 3 == int(_section);
        setChosen(_destinations[i], chosen);
        // The chosen destination is filled with the accent: its sign is drawn on it.
        _destinations[i]->setIcon(
            signIcon(kDestinationSigns[i % 3],
                     paletteColour(chosen ? ColourRole::OnAccent : ColourRole::Accent)));
    }
    _refreshButton->setVisible(_section == Section::myTokens);
    // Cards exist only while their section is in view; leaving it clears them, and coming back
    // builds them from the current date and generation.
    if (_section == Section::myTokens)
        _tokens->refresh(_today, _cardGeneration);
    else
        _tokens->clearCards();
    _activateTracker(_section == Section::findClinic);
    if (_section == Section::account)
        _showAccount();
}

void CustomerDashboard::_activateTracker(bool active)
{
    // Made active, the finder runs its last search again: only when its tab comes into view.
    if (_tracker && _tracker->isActive() != active)
        _tracker->setActive(active);
}

void CustomerDashboard::_showAccount()
{
    // An empty _profile means not asked for yet. A QCoro task runs at once up to its first wait,
    // so _loadProfile() has already stored the loading state when refresh() reads it below, and
    // the next rebuild does not start a second read.
    if (!_profile)
        detach(_loadProfile());
    _account->refresh(_profile.value_or(CustomerAccountSection::Profile {}), _user, _signingOut);
}

void CustomerDashboard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layoutForWidth();
}

void CustomerDashboard::_layoutForWidth()
{
    // The top-level window's width decides, not this widget's: at 850 the rail shows, at 849 the
    // bottom bar.
    _wide = window()->width() >= wideWidth;
    _rail->setVisible(_wide);
    _bottomBar->setVisible(!_wide);
}

QWidget *CustomerDashboard::_homeHeader()
{
    auto *avatar = new QLabel;
    avatar->setObjectName(u"welcomeAvatar"_s);
    avatar->setPixmap(signPixmap(Sign::ManageAccounts, paletteColour(ColourRole::Accent), 40));
    // The signed-in user carries no display name here, so the greeting is the welcome.
    auto *greeting = new QLabel(u"Welcome to Parvelo"_s);
    greeting->setObjectName(u"welcomeGreeting"_s);
    greeting->setTextFormat(Qt::PlainText);
    setTitleFont(*greeting, 1.2);
    QLabel *line = wrappedLine(u"Your visits, prescriptions & payments"_s, u"welcomeLine"_s,
                               ColourRole::SecondaryText);

    QPushButton *book = customerButton(u"welcomeBook"_s, u"Book a visit"_s, ButtonLook::Primary);
    connect(book, &QPushButton::clicked, this, [this] { setSection(Section::findClinic); });
    const QPointer<CustomerDashboard> self(this);
    // The button may report back after the dashboard is gone, hence the guarded pointer; the
    // message is informational and changes nothing on the page.
    auto *quick = new QuickAppointmentButton(_deps.session.urlOpener, ButtonLook::Outlined, [self] {
        if (self)
            showSnackBar(self.data(),
                         u"Your token and receipt will appear in the browser. To add the booking "
                         u"here, use its booking code and the booking mobile number OTP."_s,
                         SnackBarKind::Info, std::chrono::seconds(8));
    });
    quick->setObjectName(u"welcomeQuickAppointment"_s);
    QPushButton *claim = customerButton(u"welcomeClaim"_s, u"बुकिंग जोड़ें"_s, ButtonLook::Outlined);
    connect(claim, &QPushButton::clicked, this, [this] { detach(_claim()); });

    QWidget *banner = layout::panel(
        u"welcomeBanner"_s,
        layout::column({layout::row({avatar, layout::column({greeting, line}, {.spacing = 2}),
                                     layout::stretch(1)},
                                    {.spacing = 12}),
                        layout::row({book, quick, claim, layout::stretch(1)}, {.spacing = 8})},
                       {.spacing = 12, .margins = QMargins(16, 14, 16, 14)}));
    banner->setAttribute(Qt::WA_StyledBackground);
    setSurface(banner, SurfaceLook::Card);
    return banner;
}

QWidget *CustomerDashboard::_navigation(bool rail)
{
    const QString prefix = rail ? u"customerRail"_s : u"customerBottomBar"_s;
    QBoxLayout *box = rail ? static_cast<QBoxLayout *>(new QVBoxLayout)
                           : static_cast<QBoxLayout *>(new QHBoxLayout);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(6);
    const QColor ink = paletteColour(ColourRole::Accent);
    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(signIcon(kDestinationSigns[i], ink), kDestinationNames[i]);
        button->setObjectName(prefix + kDestinationObjects[i]);
        setButtonLook(button, ButtonLook::Segment);
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this,
                [this, i] { setSection(static_cast<Section>(i)); });
        // In the bottom bar the three buttons share the width equally; in the rail they keep their
        // own height and the stretch after them pushes them to the top.
        box->addWidget(button, rail ? 0 : 1);
        _destinations.append(button);
    }
    if (rail)
        box->addStretch(1);
    QWidget *panel = layout::panel(prefix, box);
    panel->setAttribute(Qt::WA_StyledBackground);
    setSurface(panel, SurfaceLook::TopLine);
    return panel;
}

void CustomerDashboard::record(const CustomerBookingReceipt &receipt)
{
    // Both conditions are needed: the first rejects a change of sign-in since the booking began,
    // the second a receipt that belongs to someone else.
    if (!_sameAccountNow() || receipt.ownerUid() != _uid)
        return;
    // The section and filter are set before remember(), so a rebuild caused by the session's
    // `changed` already shows the place where the receipt belongs. The section is assigned
    // directly because _rebuild() follows below in either case.
    _section = Section::myTokens;
    _tokens->setFilter(CustomerTokenList::filterOf(receipt.dateKey(), _today));
    bool remembered = true;
    try {
        _bookings->remember(receipt);
    } catch (const std::exception &) {
        // A failure to remember does not stop the page from moving to the tokens; it only leads to
        // the message after the rebuild, which tells the customer to copy the reference.
        remembered = false;
    }
    _rebuild();
    if (!remembered && _sameAccountNow())
        showSnackBar(this, kRecordFailed, SnackBarKind::Error, std::chrono::seconds(4));
}

void CustomerDashboard::_openDetails(const CustomerBookingReceipt &receipt)
{
    if (!_sameAccountNow() || receipt.ownerUid() != _uid)
        return;
    // Checked before the details screen is created, so none is made when this widget sits in no
    // navigator.
    if (!Navigator::of(this))
        return;
    const CustomerBookingDetailsRemote remote = CustomerBookingDetailsRemote::of(_deps.session);
    Navigator::pushFrom(
        this,
        new CustomerBookingDetailsScreen(_deps, receipt, [remote](CustomerBookingReceipt booking) {
            return remote.load(std::move(booking));
        }));
}

QCoro::Task<> CustomerDashboard::_claim()
{
    if (!_sameAccountNow())
        co_return;
    const ScreenGuard guard(this);
    auto claiming = showCustomerBookingClaimDialog(this, _deps, _uid, std::nullopt);
    const std::optional<CustomerBookingReceipt> receipt = co_await claiming;
    // A dialog closed without a receipt ends here. The account may have changed while it was open,
    // which record() checks for itself.
    if (!guard.alive() || !receipt)
        co_return;
    record(*receipt);
}

QCoro::Task<> CustomerDashboard::_security()
{
    if (!_sameAccountNow())
        co_return;
    const ScreenGuard guard(this);
    auto pushing = pushCustomerAccountSecurity(this, _deps.screens, _uid, {});
    co_await pushing;
    if (!guard.alive() || !_sameAccountNow())
        co_return;
    // The account section reads the profile again: the contact details may have changed.
    _profile.reset();
    // A profile read begun earlier now belongs to an old generation, so its guard drops the result
    // instead of filling the emptied _profile. The rebuild starts a new read only if the account
    // section is showing; otherwise that waits until it is opened.
    _profileLoads.advance();
    _rebuild();
}

QCoro::Task<> CustomerDashboard::_logout()
{
    // A second press while signing out is ignored, so only one sign-out runs at a time.
    if (_signingOut)
        co_return;
    const ScreenGuard guard(this);
    _signingOut = true;
    _rebuild();
    // attempt() turns a failure into an Outcome rather than an exception, so the lines that clear
    // _signingOut are reached after a failure too and the customer can try again.
    auto signingOut = attempt(_deps.session.signOut);
    const Outcome<> outcome = co_await signingOut;
    if (!guard.alive())
        co_return;
    if (!outcome)
        showSnackBar(this, u"Unable to sign out. Please try again."_s, SnackBarKind::Error,
                     std::chrono::seconds(4));
    _signingOut = false;
    _rebuild();
}

QCoro::Task<> CustomerDashboard::_refreshTokens()
{
    const ScreenGuard guard(this);
    auto retrying = _bookings->retry();
    co_await retrying;
    if (!guard.alive())
        co_return;
    // The new generation goes to the token list with the rebuild, so the cards are told of the
    // refresh even when neither the date nor the receipts have changed.
    ++_cardGeneration;
    _rebuild();
}

QCoro::Task<> CustomerDashboard::_loadProfile()
{
    // Advancing comes before the guard is made: the guard then belongs to this read, and those of
    // earlier reads expire. When two reads overlap, only the later one may store its result.
    _profileLoads.advance();
    const ScreenGuard guard(this, _profileLoads);
    _profile = CustomerAccountSection::Profile {.loading = true, .failed = false, .profile = {}};
    AuthClient *auth = &_deps.session.auth;
    const CustomerProfileService service(_deps.session.firestore,
                                         [auth] { return auth->currentUid(); });
    auto reading = attempt(service.read(_uid));
    Outcome<CustomerContactProfile> outcome = co_await reading;
    if (!guard.alive())
        co_return;
    // A failed read still fills _profile, with `failed` set and no contact data, so rebuilds do
    // not repeat it endlessly; the section's retry action calls this method again.
    _profile = CustomerAccountSection::Profile {
        .loading = false,
        .failed = !outcome,
        .profile = outcome ? std::optional(std::move(outcome).value()) : std::nullopt};
    if (_section == Section::account)
        _account->refresh(*_profile, _user, _signingOut);
}

QCoro::Task<> CustomerDashboard::_editProfile()
{
    const ScreenGuard guard(this);
    auto editing = showCustomerProfileDialog(this, _deps.session, _deps.screens);
    co_await editing;
    if (!guard.alive() || !_sameAccountNow())
        co_return;
    // The dialog's result is not consulted, so the profile is read again whether or not something
    // was saved.
    auto loading = _loadProfile();
    co_await loading;
}

void CustomerDashboard::_openSupport(bool email)
{
    const SupportContacts contacts = _deps.session.capabilities.supportContacts();
    const std::optional<QUrl> url
        = email ? mailtoUrl(contacts.email) : telephoneUrl(u"+91"_s + contacts.phoneDigits);
    // No link is opened when the contact yields no valid address.
    if (url)
        detach(openCustomerLink(this, _deps.session.urlOpener, *url));
}

void CustomerDashboard::_scheduleDateRefresh()
{
    _dateTimer->stop();
    // Rounding up keeps the timer from firing just before midnight: 0.4 ms left becomes 1 ms,
    // where cutting off would give 0 and find the old date still in force.
    _dateTimer->start(std::chrono::ceil<std::chrono::milliseconds>(
        untilNextBusinessDate(_deps.session.clock.now())));
}

void CustomerDashboard::_refreshDate()
{
    const QString today = queueDateKey(businessDate(_deps.session.clock.now()));
    // An unchanged date leaves the cards and the current page alone. A new one moves bookings
    // between the date filters, so the list returns to its first page.
    if (today != _today) {
        _today = today;
        _tokens->setPage(0);
        _rebuild();
    }
    // Armed again even when the date is the same, because after the computer has slept the
    // remaining time must be worked out from the clock anew.
    _scheduleDateRefresh();
}

} // namespace parvelo
