/*
 * Frames a provider's workspace with a bar that names the business and leads to its account page.
 * Each accessChanged signal from the controller runs _refresh, which always redraws the bar but
 * replaces the workspace only when the profile's category differs from the one it was built for.
 * The workspace comes from the screen opener as an embedded page, and the account page is pushed
 * onto the enclosing navigator.
 */
#include "ui/business/provider/provider_business_dashboard.h"

#include "models/business/provider_profile_summary.h"
#include "services/business/business_access_controller.h"
#include "ui/shell/screen_opener.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace parvelo {

// Builds the fixed bar and an otherwise empty layout, then lets _refresh add the first workspace.
// That call has to come last, since it writes to the bar's labels and to the stored layout.
ProviderBusinessDashboard::ProviderBusinessDashboard(BusinessAccessController &controller,
                                                     SessionContext session,
                                                     const ScreenOpener &screens,
                                                     PageBuilder ownCounterBuilder, QWidget *parent)
    : QWidget(parent)
    , _controller(controller)
    , _session(std::move(session))
    , _screens(screens)
    , _ownCounterBuilder(std::move(ownCounterBuilder))
{
    setObjectName(QStringLiteral("providerBusinessDashboard"));

    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("providerBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    setSurface(bar, SurfaceLook::AccentBar);
    _sign = new QLabel;
    _sign->setObjectName(QStringLiteral("providerBarSign"));
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("providerBarTitle"));
    _title->setTextFormat(Qt::PlainText);
    QFont bold = _title->font();
    bold.setBold(true);
    _title->setFont(bold);
    _subtitle = new QLabel;
    _subtitle->setObjectName(QStringLiteral("providerBarSubtitle"));
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->setWordWrap(true);
    auto *profile = new QToolButton;
    profile->setObjectName(QStringLiteral("providerProfileButton"));
    profile->setIcon(signIcon(Sign::Shop, palette().color(QPalette::WindowText)));
    profile->setIconSize(QSize(24, 24));
    profile->setToolTip(ProviderAccountPage::title);
    profile->setAccessibleName(ProviderAccountPage::title);
    profile->setAutoRaise(true);
    connect(profile, &QToolButton::clicked, this, &ProviderBusinessDashboard::_openAccountPage);
    layout::set(bar,
                layout::row({_sign,
                             layout::Item(
                                 layout::column({_title, _subtitle}, {.spacing = 0, .margins = {}}))
                                 .stretched(1),
                             profile},
                            {.spacing = {}, .margins = QMargins(12, 8, 8, 8)}));

    // The workspace joins below the bar once the profile says which it is.
    _layout
        = layout::set(this, layout::column({bar}, {.spacing = 0, .margins = QMargins(0, 0, 0, 0)}));
    // Focus given to the dashboard lands on the profile button, which stays in place when the
    // workspace is replaced.
    setFocusProxy(profile);

    connect(&_controller, &BusinessAccessController::accessChanged, this,
            &ProviderBusinessDashboard::_refresh);
    _refresh();
}

void ProviderBusinessDashboard::_refresh()
{
    const ProviderProfileSummary summary
        = ProviderProfileSummary::fromProfile(_controller.businessProfile());
    const QColor ink = palette().color(QPalette::WindowText);
    _sign->setPixmap(signPixmap(summary.isMedical ? Sign::Pharmacy : Sign::Flask, ink, 28));
    _title->setText(summary.barTitle);
    _subtitle->setText(summary.barSubtitle);

    // Only the category enters the key, so other profile changes, such as a new title, update the
    // bar and leave the open workspace and its state alone.
    const QString key = QStringLiteral("provider-") + summary.category;
    if (key == _workspaceKey && _workspace)
        return;
    _workspaceKey = key;
    if (_workspace) {
        // Hidden at once so that it does not share the space with its successor. Deletion waits
        // for the event loop, because this call may have been set off from within the old
        // workspace.
        _workspace->hide();
        _workspace->deleteLater();
    }
    // The workspace tells a pharmacy from a laboratory by the category.
    const PageRequest request {
        .page = DashboardScreen::ConnectedCare,
        .scope = {.businessId = _controller.access().businessId().value_or(QString()),
                  .role = _controller.access().role().value_or(QString()),
                  .category = summary.category,
                  .embedded = true}};
    _workspace = _screens.page(request);
    // Without a registered page the bar still stands over an empty workspace.
    if (!_workspace)
        _workspace = new QWidget;
    // With a stretch of 1 against the bar's 0, the workspace takes the height the bar leaves over.
    _layout->addWidget(_workspace, 1);
}

// Creates a new account page for each click, and none without a navigator. The session and counter
// builder are passed as copies, so the dashboard can open the page again.
void ProviderBusinessDashboard::_openAccountPage()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(
            new ProviderAccountPage(_controller, _session, _screens, _ownCounterBuilder));
}

} // namespace parvelo
