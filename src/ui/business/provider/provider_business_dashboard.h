#pragma once

#include "ui/business/provider/provider_account_page.h"

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace parvelo {

class BusinessAccessController;
class ScreenOpener;

/// The home of the owner of a medical store, pathology lab or sonography centre: a thin bar
/// with the business's name and a way to its profile page, above the connected-care workspace.
class ProviderBusinessDashboard final : public QWidget
{
    Q_OBJECT

public:
    using PageBuilder = ProviderAccountPage::PageBuilder;

    /// `controller` gives the business profile and `screens` the workspace and the pages of
    /// the profile page; both must outlive the page. `ownCounterBuilder` builds the
    /// own-centre-counter home; none for a business without a counter (see
    /// ProviderProfileSummary::hasOwnCounter).
    ProviderBusinessDashboard(BusinessAccessController &controller, SessionContext session,
                              const ScreenOpener &screens, PageBuilder ownCounterBuilder,
                              QWidget *parent = nullptr);

    /// Names the workspace below the bar: "provider-" and the category, so that a change of
    /// category builds a fresh one.
    const QString &workspaceKey() const { return _workspaceKey; }

private:
    void _refresh();
    void _openAccountPage();

    BusinessAccessController &_controller;
    SessionContext _session;
    const ScreenOpener &_screens;
    PageBuilder _ownCounterBuilder;

    QLabel *_sign = nullptr;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QVBoxLayout *_layout = nullptr;
    QWidget *_workspace = nullptr;
    QString _workspaceKey;
};

} // namespace parvelo
