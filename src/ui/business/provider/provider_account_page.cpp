/*
 * Shows a provider's business and owner details and opens the pages and dialogs that change them.
 * The access controller is the single source of the text: its accessChanged signal leads to
 * _refresh, which fills the labels and picks which of two main buttons is visible. Pages opened
 * from here go through _push onto the enclosing navigator, while editing details runs as a
 * coroutine that first asks for a recent sign-in and then shows a dialog. Because that coroutine
 * can outlive the page, it checks a guard after each wait.
 */
#include "ui/business/provider/provider_account_page.h"

#include "models/business/provider_profile_summary.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "services/business/business_access_controller.h"
#include "services/business/provider_profile_service.h"
#include "ui/accounts/reauthentication_service.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/business/provider/provider_profile_dialog.h"
#include "ui/business/registration/business_registration_screen.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/icons.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace parvelo {

namespace {

// Makes an empty label that _refresh fills later. Plain text format keeps profile text from being
// rendered as markup, and the mouse can select it for copying.
QLabel *detailLine(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

/// A row of the list that opens another page: a sign, a title and a subtitle.
QPushButton *tile(const QString &objectName, const QIcon &icon, const QString &title,
                  const QString &subtitle)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    setButtonLook(button, ButtonLook::Tile);
    button->setAccessibleName(title);
    auto *sign = new QLabel;
    sign->setPixmap(icon.pixmap(24, 24));
    auto *titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setObjectName(objectName + QStringLiteral("Title"));
    auto *subtitleLabel = new QLabel(subtitle);
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setObjectName(objectName + QStringLiteral("Subtitle"));
    setTone(subtitleLabel, ColourRole::MutedText);
    subtitleLabel->setWordWrap(true);
    // Clicks on the labels must fall through to the button beneath them, or the tile would react
    // only in the gaps between its texts.
    for (QLabel *label : {sign, titleLabel, subtitleLabel})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QHBoxLayout *row = layout::set(
        button,
        layout::row({sign, layout::Item(layout::column({titleLabel, subtitleLabel})).stretched(1)},
                    {.spacing = {}, .margins = QMargins(10, 8, 10, 8)}));
    // A push button works out its size from its own text and icon, both unset here, so the height
    // comes from the row: the taller of sign and texts plus 8 pixels above and below.
    button->setMinimumHeight(row->sizeHint().height());
    return button;
}

} // namespace

ProviderAccountPage::ProviderAccountPage(BusinessAccessController &controller,
                                         SessionContext session, const ScreenOpener &screens,
                                         PageBuilder ownCounterBuilder, QWidget *parent)
    : QWidget(parent)
    , _controller(controller)
    , _session(std::move(session))
    , _screens(screens)
    , _ownCounterBuilder(std::move(ownCounterBuilder))
{
    setObjectName(QStringLiteral("providerAccountPage"));
    const QColor ink = palette().color(QPalette::WindowText);

    auto *back = new QPushButton(QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("providerAccountBack"));
    // The navigator is looked up on each click, since the page is constructed before it is pushed
    // onto one.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    auto *titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setObjectName(QStringLiteral("providerAccountTitle"));
    setTitleFont(*titleLabel);

    auto *content = new QWidget;
    _heading = detailLine(QStringLiteral("providerAccountHeading"));
    setTitleFont(*_heading, 1.2);
    _ownerName = detailLine(QStringLiteral("providerAccountOwnerName"));
    _phone = detailLine(QStringLiteral("providerAccountPhone"));
    _address = detailLine(QStringLiteral("providerAccountAddress"));

    auto *note = new QLabel(QStringLiteral(
        "Give your verified login mobile number to each clinic. The doctor links that number in "
        "Medical / Pathology. Your own account keeps all saved bills across clinic links."));
    note->setObjectName(QStringLiteral("providerAccountNote"));
    note->setWordWrap(true);
    setTone(note, ColourRole::MutedText);

    _complete = new QPushButton(signIcon(Sign::Edit, paletteColour(ColourRole::OnAccent)),
                                QStringLiteral("Complete business profile"));
    _complete->setObjectName(QStringLiteral("completeProviderProfileButton"));
    setButtonLook(_complete, ButtonLook::Primary);
    _complete->setMinimumHeight(36);
    connect(_complete, &QPushButton::clicked, this, &ProviderAccountPage::_completeProfile);

    _editDetails
        = new QPushButton(signIcon(Sign::Edit, ink), QStringLiteral("Edit business details"));
    _editDetails->setObjectName(QStringLiteral("editBusinessDetailsButton"));
    setButtonLook(_editDetails, ButtonLook::Outlined);
    _editDetails->setMinimumHeight(36);
    // The profile is read at the moment of the click and passed by value, so the coroutine keeps
    // its own copy while it waits, even if the controller's profile changes meanwhile.
    connect(_editDetails, &QPushButton::clicked, this,
            [this] { detach(_edit(_controller.businessProfile())); });

    auto *security = tile(QStringLiteral("loginSecurityTile"), manageAccountsIcon(ink),
                          QStringLiteral("Login & security"),
                          QStringLiteral("Verified mobile, email and account requests"));
    connect(security, &QPushButton::clicked, this, [this] {
        // Built per click so that the scope carries the access of that moment. A missing business
        // id or role goes out as an empty string.
        const PageRequest request {
            .page = DashboardScreen::AccountSecurity,
            .scope = {.businessId = _controller.access().businessId().value_or(QString()),
                      .role = _controller.access().role().value_or(QString())}};
        _push(_screens.page(request));
    });

    // Stays null when the page was given no counter builder, so the tile is created only where a
    // click has something to call.
    QPushButton *counter = nullptr;
    if (_ownCounterBuilder) {
        counter = tile(QStringLiteral("ownCentreCounterTile"), signIcon(Sign::PointOfSale, ink),
                       QStringLiteral("Own centre counter"),
                       QStringLiteral("Direct registrations, queue and centre settings"));
        connect(counter, &QPushButton::clicked, this, [this] { _push(_ownCounterBuilder()); });
    }
    layout::set(content,
                layout::column({_heading, _ownerName, _phone, _address, note, _complete,
                                _editDetails, security, counter, layout::stretch(0)},
                               {.spacing = 10, .margins = {}}));

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    layout::set(this,
                layout::column({layout::row({back, layout::Item(titleLabel).stretched(1)}),
                                layout::Item(scroll).stretched(1)}));

    connect(&_controller, &BusinessAccessController::accessChanged, this,
            &ProviderAccountPage::_refresh);
    // The first fill comes after the layouts have given the buttons a parent; showing a parentless
    // widget would open it as a window of its own.
    _refresh();
}

// Rebuilds the summary from the controller's current profile on every call, so it can run at any
// time and in any number. An incomplete profile shows the complete button, otherwise the edit
// button, never both.
void ProviderAccountPage::_refresh()
{
    const ProviderProfileSummary summary
        = ProviderProfileSummary::fromProfile(_controller.businessProfile());
    _heading->setText(summary.heading);
    _ownerName->setText(summary.ownerName);
    _phone->setText(summary.phone);
    _address->setText(summary.address);
    // Must be read before the visibility changes, because hiding a focused button makes Qt move
    // the focus elsewhere. The focus is then handed to the button that remains.
    const bool hadFocus = _complete->hasFocus() || _editDetails->hasFocus();
    _complete->setVisible(summary.profileIncomplete);
    _editDetails->setVisible(!summary.profileIncomplete);
    QPushButton *main = summary.profileIncomplete ? _complete : _editDetails;
    setFocusProxy(main);
    if (hadFocus)
        main->setFocus();
}

// Takes over a freshly built page. A null page is ignored, and a page that finds no navigator is
// deleted here, as nothing else would own it.
void ProviderAccountPage::_push(QWidget *page)
{
    if (!page)
        return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(page);
    else
        delete page;
}

// Opens the registration screen with the controller's profile view. The callback has to name the
// screen but is created before it, so both share a pointer that is filled in right after
// construction.
void ProviderAccountPage::_completeProfile()
{
    // The screen closes itself from this navigator once the back end confirms.
    auto page = std::make_shared<QPointer<QWidget>>();
    auto *screen = new BusinessRegistrationScreen(
        {_session, _screens}, _controller.businessProfileView(), [page] {
            // The pointer turns null if the screen has already been destroyed, and then nothing is
            // popped. Otherwise pages above the screen go first, and the screen itself is popped
            // only if popUntil succeeded.
            Navigator *navigator = *page ? Navigator::of(*page) : nullptr;
            if (navigator && navigator->popUntil(*page))
                navigator->pop();
        });
    *page = screen;
    _push(screen);
}

// Runs one edit from sign-in check to closed dialog. It does nothing without a signed-in user or
// while an earlier edit is still running, so a second click cannot open a second dialog.
QCoro::Task<> ProviderAccountPage::_edit(Value profile)
{
    const std::optional<QString> uid = _session.auth.currentUid();
    if (!uid || _editing)
        co_return;
    const QPointer<ProviderAccountPage> guard(this);
    _editing = true;
    auto checking
        = attempt(ReauthenticationService::ensureRecent(this, _session.auth, _session.clock));
    const Outcome<bool> recent = co_await checking;
    // The page may have been destroyed during the wait. No member, not even the editing flag, may
    // be touched then.
    if (!guard)
        co_return;
    // The dialog opens only if the check succeeded with true, the screen is still open and the
    // account is the one that started the edit. A user who switched accounts during the check gets
    // no dialog.
    if (recent && recent.value() && BusinessAccessScope::isScreenOpen(this)
        && _session.auth.currentUid() == uid) {
        AuthClient &auth = _session.auth;
        // The dialog receives the starting uid together with a function that reads the current
        // one, so the two can be compared later. The function captures the auth client rather than
        // the page.
        auto showing = showProviderProfileDialog(
            this, *uid, profile, [&auth] { return auth.currentUid(); },
            ProviderProfileService(_session.firestore));
        co_await showing;
        if (!guard)
            co_return;
    }
    // Reached both after the dialog and when the conditions above failed, so the edit button works
    // again in either case.
    _editing = false;
}

} // namespace parvelo
