/*
 * Runs the customer's "Edit profile" dialog and the login settings page opened from it.
 * showCustomerProfileDialog() binds the signed-in account to a set of operations, and the dialog
 * reaches the store and the login only through these. Loading, saving and opening the settings are
 * coroutines that share one pattern: set a flag, refresh, check the session, wait, check that the
 * dialog still exists, check the session again, then clear the flag and refresh. The flags and
 * _message are the whole state, and _refresh() alone turns them into what the widgets show.
 * Failures end as text in the dialog and do not leave these coroutines.
 */
#include "ui/customer/customer_profile_dialog.h"

#include "models/business/dashboard_screens.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "services/customer/customer_profile_service.h"
#include "ui/accounts/account_login_identity_section.h"
#include "ui/accounts/reauthentication_service.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kProfileContentWidth = 420;
constexpr int kProfileContentHeight = 340;

// Hides the dialog, waits for the login settings page to close, shows the dialog again and returns
// the login methods read afresh from the auth client. `home` and `dialog` are QPointers because
// either widget can be destroyed during the wait; `auth` and `screens` are plain pointers and must
// outlive it.
QCoro::Task<std::optional<AccountLoginIdentity>>
openSecurityOverDialog(QPointer<QWidget> home, AuthClient *auth, const ScreenOpener *screens,
                       QString uid, QPointer<QDialog> dialog, LoginSuggestions suggestions)
{
    // Tested before the dialog is hidden, so a throw here leaves it on screen to show the message.
    if (!home || auth->currentUid() != uid)
        throw StateError(CustomerProfileDialog::reopenMessage);
    // The dialog is modal over the window that shows the page: it would cover the page and
    // keep its input, so it steps aside until the page is closed.
    if (dialog)
        dialog->hide();
    auto pushing = pushCustomerAccountSecurity(home.data(), *screens, uid, std::move(suggestions));
    const bool pushed = co_await pushing;
    // The dialog comes back before the checks below, so when they throw it is visible again and
    // can show why.
    if (dialog) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    // The user is read again after the wait, because the page may have changed the login methods
    // or the account may have signed out. A page that could not be pushed ends in the same error
    // as a changed account.
    const std::optional<AuthUser> user = auth->currentUser();
    if (!pushed || !home || !user || user->uid != uid)
        throw StateError(CustomerProfileDialog::reopenMessage);
    co_return AccountLoginIdentity::fromUser(*user);
}

} // namespace

// Builds the widgets once in their final order; from then on only their texts, visibility and
// enabled state change. `identity` is what the login section shows until the settings return a
// newer one.
CustomerProfileDialog::CustomerProfileDialog(QString uid, Operations operations,
                                             AccountLoginIdentity identity, QWidget *parent)
    : QDialog(parent)
    , _uid(std::move(uid))
    , _operations(std::move(operations))
    , _identity(std::move(identity))
{
    setObjectName(u"customerProfileDialog"_s);
    setWindowTitle(u"Edit profile"_s);

    auto *title = new QLabel(u"Edit profile"_s);
    title->setObjectName(u"customerProfileTitle"_s);
    setTitleFont(*title);

    _progress = busyIndicator();
    _progress->setObjectName(u"customerProfileLoading"_s);
    _loginSection = new AccountLoginIdentitySection({});
    _loginSection->setObjectName(u"customerProfileLogin"_s);

    _nameCaption = new QLabel(u"Your name"_s);
    _nameCaption->setObjectName(u"customerProfileNameCaption"_s);
    _name = new QLineEdit;
    _name->setObjectName(u"customerProfileName"_s);
    _name->setMaxLength(static_cast<int>(CustomerContactProfile::nameLimit));
    setFieldLook(_name);
    _nameCaption->setBuddy(_name);
    _counter = new QLabel;
    _counter->setObjectName(u"customerProfileNameCounter"_s);
    setTone(_counter, ColourRole::SecondaryText);
    // Also fires when _load() fills the field, so the counter follows loaded text as well as
    // typing.
    connect(_name, &QLineEdit::textChanged, this, [this] { _refresh(); });
    // Enter in the field can also click the default button. Both paths lead to _save(), which
    // returns at once while an earlier call is still waiting.
    connect(_name, &QLineEdit::returnPressed, this, [this] { detachQuietly(_save()); });

    _messageLine = wrappedLine({}, u"customerProfileMessage"_s, ColourRole::Danger);
    _retry = new QPushButton(u"Retry profile"_s);
    _retry->setObjectName(u"customerProfileRetry"_s);
    setButtonLook(_retry, ButtonLook::Link);
    connect(_retry, &QPushButton::clicked, this, [this] { detachQuietly(_load()); });

    _cancel = new QPushButton(u"Cancel"_s);
    _cancel->setObjectName(u"customerProfileCancel"_s);
    setButtonLook(_cancel, ButtonLook::Link);
    // Push buttons in a QDialog are auto-default unless told otherwise; a focused Cancel would
    // then take Enter away from "Save profile".
    _cancel->setAutoDefault(false);
    connect(_cancel, &QPushButton::clicked, this, &CustomerProfileDialog::reject);
    _saveButton = new QPushButton(u"Save profile"_s);
    _saveButton->setObjectName(u"customerProfileSave"_s);
    setButtonLook(_saveButton, ButtonLook::Primary);
    _saveButton->setDefault(true);
    connect(_saveButton, &QPushButton::clicked, this, [this] { detachQuietly(_save()); });

    auto *content = layout::panel(
        u"customerProfileContent"_s,
        layout::column({_progress, _loginSection, _nameCaption, _name,
                        layout::Item(_counter).aligned(Qt::AlignRight), _messageLine,
                        layout::Item(_retry).aligned(Qt::AlignLeft), layout::stretch(1)},
                       {.spacing = 8, .margins = QMargins()}));
    content->setFixedWidth(kProfileContentWidth);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"customerProfileScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 420 for the content and 24 more as room for a vertical scroll bar, 444 in all. With the
    // horizontal bar switched off, content wider than the view could not be reached.
    scroll->setMinimumWidth(kProfileContentWidth + 24);
    // Tall enough for the login summary and the name field together: the scroll is for a
    // small window, not for every window.
    scroll->setMinimumHeight(kProfileContentHeight);

    layout::set(this,
                layout::column({title, layout::Item(scroll).stretched(1),
                                layout::row({layout::stretch(1), _cancel, _saveButton})},
                               {.spacing = 12, .margins = QMargins(24, 20, 24, 16)}));
    _refresh();
    // A QCoro task runs at once up to its first wait, so part of _load() executes inside the
    // constructor. It must come last, since _load() calls _refresh(), which uses the widgets made
    // above.
    detachQuietly(_load());
}

CustomerProfileDialog::~CustomerProfileDialog() = default;

// StateError and ArgumentError carry texts meant for the customer and are shown word for word. A
// store failure is reduced to one of two fixed texts: "permission-denied" asks for a new login
// check, while another code, or another kind of exception, gives generalMessage.
QString CustomerProfileDialog::messageOf(const std::exception_ptr &error)
{
    if (auto text = readFailure<StateError>(error, [](const StateError &e) { return e.message(); }))
        return *text;
    if (auto text
        = readFailure<ArgumentError>(error, [](const ArgumentError &e) { return e.message(); }))
        return *text;
    const bool denied = readFailure<StoreException>(error, [](const StoreException &e) {
                            return e.code() == u"permission-denied";
                        }).value_or(false);
    return denied ? permissionMessage : generalMessage;
}

// While a save or the login settings are under way the dialog must stay, as their result is shown
// in it. Loading does not count as busy: the dialog can be closed then, and _load() notices
// through its guard.
void CustomerProfileDialog::reject()
{
    if (_busy())
        return;
    QDialog::reject();
}

// A missing sameSession operation counts as a changed session, so without it nothing is loaded or
// saved.
void CustomerProfileDialog::_checkSession() const
{
    if (!_operations.sameSession || !_operations.sameSession())
        throw StateError(dialogSessionMessage);
}

// Runs from the constructor and from "Retry profile". A failure leaves _loaded false, which keeps
// the name field and login section hidden and brings up the retry button.
QCoro::Task<> CustomerProfileDialog::_load()
{
    const QPointer<CustomerProfileDialog> guard(this);
    _loading = true;
    _message.reset();
    _refresh();
    std::exception_ptr failure;
    try {
        _checkSession();
        auto loading = _operations.loadProfile();
        CustomerContactProfile profile = co_await loading;
        // The dialog may have been deleted during the wait. This test must precede any use of a
        // member, _checkSession() included.
        if (!guard)
            co_return;
        // The account can change while the profile is on its way; the answer is then dropped
        // before it reaches the field.
        _checkSession();
        _name->setText(profile.name);
        // Moved only after the name was read from it. The kept email and phone later serve the
        // login section and the suggestions for the login settings.
        _profile = std::move(profile);
        _loaded = true;
    }
    // Every failure, the store's and the operations' own, becomes the dialog's message. One
    // try, not attempt(): the dialog's session checks throw between the waits, and a step per
    // coroutine would need a guard of its own in each.
    catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure)
        _message = messageOf(failure);
    _loading = false;
    _refresh();
    // Comes after _refresh(), which has just made the field visible.
    if (_loaded)
        _name->setFocus(Qt::OtherFocusReason);
}

// Validates the name, asks for a recent sign-in, writes, then closes the dialog. If the sign-in is
// not confirmed, nothing is written and no message appears: the dialog becomes editable again with
// the typed name still in place.
QCoro::Task<> CustomerProfileDialog::_save()
{
    if (!_loaded || _busy())
        co_return;
    const QPointer<CustomerProfileDialog> guard(this);
    _saving = true;
    _message.reset();
    _refresh();
    std::exception_ptr failure;
    bool saved = false;
    try {
        // Only the name is edited here, so email and phone go out empty. Validation comes first so
        // that a name it rejects fails before the customer is asked to prove the login.
        const CustomerContactProfile profile {.name = _name->text(), .email = {}, .phone = {}};
        profile.validateName();
        _checkSession();
        auto ensuring = _operations.ensureRecentLogin(this);
        const bool recent = co_await ensuring;
        if (guard && recent) {
            _checkSession();
            auto saving = _operations.saveProfile(profile);
            co_await saving;
            if (guard) {
                // If the account changed during the write, the dialog stays open with the session
                // message instead of reporting success, although the write itself has returned.
                _checkSession();
                saved = true;
            }
        }
    }
    // Every failure, the store's and the operations' own, becomes the dialog's message. One
    // try, not attempt(): the dialog's session checks throw between the waits, and a step per
    // coroutine would need a guard of its own in each.
    catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    _saving = false;
    if (failure)
        _message = messageOf(failure);
    _refresh();
    if (saved) {
        // The parent is read before accept(), after which no member is touched, because closing
        // may end the dialog's life. The snack bar goes on the parent since the dialog is no
        // longer on screen.
        QWidget *host = parentWidget();
        accept();
        if (host)
            showSnackBar(host, u"Profile updated."_s, SnackBarKind::Success,
                         std::chrono::seconds(4));
    }
}

// Passes the stored email and phone on as suggestions and takes over the login methods that come
// back. _opening blocks saving, cancelling and a second opening until then.
QCoro::Task<> CustomerProfileDialog::_openAccountSecurity()
{
    if (_busy())
        co_return;
    const QPointer<CustomerProfileDialog> guard(this);
    _opening = true;
    _message.reset();
    _refresh();
    std::exception_ptr failure;
    try {
        _checkSession();
        std::optional<QString> email;
        std::optional<QString> phone;
        if (_profile) {
            email = _profile->email;
            phone = _profile->phone;
        }
        auto opening = _operations.openAccountSecurity(std::move(email), std::move(phone));
        const std::optional<AccountLoginIdentity> identity = co_await opening;
        if (guard) {
            _checkSession();
            // Login methods of another account must not replace the ones shown. An empty result is
            // no error and keeps the current identity.
            if (identity && identity->uid != _uid)
                throw StateError(reopenMessage);
            if (identity)
                _identity = *identity;
        }
    }
    // Every failure, the store's and the operations' own, becomes the dialog's message. One
    // try, not attempt(): the dialog's session checks throw between the waits, and a step per
    // coroutine would need a guard of its own in each.
    catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure)
        _message = messageOf(failure);
    _opening = false;
    _refresh();
}

// Derives every changing widget from the flags, _message, _profile and _identity, so it can be
// called at any time and repeatedly. It also runs on each keystroke through textChanged. Code that
// changes one of these values must call it afterwards.
void CustomerProfileDialog::_refresh()
{
    const bool busy = _busy();
    _progress->setVisible(_loading);
    _loginSection->setVisible(_loaded);
    if (_loaded) {
        _loginSection->setInputs(
            {.identity = _identity,
             .savedEmail = _profile ? std::optional<QString>(_profile->email) : std::nullopt,
             .savedPhone = _profile ? std::optional<QString>(_profile->phone) : std::nullopt,
             .onOpenLoginSettings = [this] { detachQuietly(_openAccountSecurity()); },
             .busy = busy});
    }
    _name->setVisible(_loaded);
    _counter->setVisible(_loaded);
    _nameCaption->setVisible(_loaded);
    _name->setEnabled(!busy);
    // size() counts UTF-16 units: "Ana" counts as 3, a single emoji often as 2.
    _counter->setText(QString::number(_name->text().size()) + u"/"_s
                      + QString::number(CustomerContactProfile::nameLimit));
    _messageLine->setText(_message.value_or(QString()));
    _messageLine->setVisible(_message.has_value());
    // Offered only after a failed load. A failed save leaves _loaded true, and the customer
    // retries with "Save profile".
    _retry->setVisible(!_loaded && !_loading);
    _cancel->setEnabled(!busy);
    _saveButton->setText(_saving ? u"Saving…"_s : u"Save profile"_s);
    _saveButton->setEnabled(_loaded && !busy);
}

// A null `from`, no navigator around it, or no page for the request gives false without waiting.
// Otherwise the result is true however the page was closed; its own result is ignored, and callers
// read the account again to learn what changed.
QCoro::Task<bool> pushCustomerAccountSecurity(QWidget *from,
                                              std::reference_wrapper<const ScreenOpener> screens,
                                              QString uid, LoginSuggestions suggestions)
{
    Navigator *navigator = from ? Navigator::of(from) : nullptr;
    if (!navigator)
        co_return false;
    // For a customer the scope's businessId carries the customer's own uid.
    const PageRequest request {.page = DashboardScreen::AccountSecurity,
                               .scope = {.businessId = uid, .role = u"customer"_s},
                               .arguments = std::move(suggestions)};
    QWidget *page = screens.get().page(request);
    if (!page)
        co_return false;
    auto closing = navigator->pushForResult<bool>(page);
    page->setFocus(Qt::OtherFocusReason);
    co_await closing;
    co_return true;
}

QCoro::Task<> showCustomerProfileDialog(QWidget *context, SessionContext session,
                                        std::reference_wrapper<const ScreenOpener> screens)
{
    const std::optional<AuthUser> user = session.auth.currentUser();
    if (!context || !user)
        co_return;
    const QString uid = user->uid;
    // The operations below keep these pointers and call through them while the dialog is open, so
    // the auth client, the store and the screen opener must outlive it.
    AuthClient *auth = &session.auth;
    Firestore *firestore = &session.firestore;
    const ScreenOpener *opener = &screens.get();
    const QPointer<QWidget> home(context);
    // Asks for the uid at each call, while `uid` stays the one from the opening. The difference
    // between the two is what sameSession detects.
    const auto currentUid = [auth] { return auth->currentUid(); };

    // The dialog is made after its operations; the login settings need it to step aside.
    auto shown = std::make_shared<QPointer<QDialog>>();
    CustomerProfileDialog::Operations operations {
        .loadProfile = [firestore, currentUid,
                        uid] { return CustomerProfileService(*firestore, currentUid).read(uid); },
        .saveProfile =
            [firestore, currentUid, uid](CustomerContactProfile profile) {
                return CustomerProfileService(*firestore, currentUid).save(uid, std::move(profile));
            },
        .ensureRecentLogin
        = [auth](QWidget *dialog) { return ReauthenticationService::ensureRecent(dialog, *auth); },
        .sameSession = [auth, uid] { return auth->currentUid() == uid; },
        .openAccountSecurity =
            [home, auth, opener, uid, shown](std::optional<QString> email,
                                             std::optional<QString> phone) {
                return openSecurityOverDialog(
                    home, auth, opener, uid, *shown,
                    LoginSuggestions {.email = std::move(email), .phone = std::move(phone)});
            },
    };
    // The operations share the pointer cell `shown`, so filling it after construction still
    // reaches them. It is empty during the constructor, which is harmless because the load started
    // there does not open the login settings.
    auto *dialog = new CustomerProfileDialog(uid, std::move(operations),
                                             AccountLoginIdentity::fromUser(*user), context);
    *shown = dialog;
    auto closing = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    co_await closing;
}

} // namespace parvelo
