#pragma once

#include "platform/value.h"
#include "services/shell/session_context.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;

namespace parvelo {

class BusinessAccessController;
class ScreenOpener;

/// The care provider's business profile page: the business and owner details, the way to
/// complete or edit them, the account's login and security, and the own centre counter.
class ProviderAccountPage final : public QWidget
{
    Q_OBJECT

public:
    /// Builds the own-centre-counter page; none when the business has no counter.
    using PageBuilder = std::function<QWidget *()>;

    static inline const QString title = QStringLiteral("Business profile");

    /// `controller` gives the business profile and `screens` the login and security page;
    /// both must outlive the page.
    ProviderAccountPage(BusinessAccessController &controller, SessionContext session,
                        const ScreenOpener &screens, PageBuilder ownCounterBuilder,
                        QWidget *parent = nullptr);

private:
    void _refresh();
    void _push(QWidget *page);
    void _completeProfile();
    QCoro::Task<> _edit(Value profile);

    BusinessAccessController &_controller;
    SessionContext _session;
    const ScreenOpener &_screens;
    PageBuilder _ownCounterBuilder;
    bool _editing = false;

    QLabel *_heading = nullptr;
    QLabel *_ownerName = nullptr;
    QLabel *_phone = nullptr;
    QLabel *_address = nullptr;
    QPushButton *_complete = nullptr;
    QPushButton *_editDetails = nullptr;
};

} // namespace parvelo
