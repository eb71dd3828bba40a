#pragma once

#include "models/visitors/politician_reception_access.h"
#include "platform/subscription.h"
#include "services/queue/queue_session_factory.h"
#include "services/shell/session_context.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QShowEvent;
class QStackedLayout;

namespace parvelo {

class PoliticianReception;

/// The way into a politician's reception: decides from the office's access, the signed-in
/// user and (for staff) their visitor grant who may look at the visits and who may act on
/// them, shows why not where nobody may, and shows the reception otherwise. It follows the
/// decision: a new business or user builds the reception afresh, a changed right updates it.
///
/// Must sit below a BusinessAccessScope on a navigator.
class PoliticianReceptionScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `announcements` speaks the calls; without it they are silent. `embedded`: another page
    /// holds this one in its place, so it offers no way back of its own.
    PoliticianReceptionScreen(SessionContext session, QString businessId,
                              QueueSessionFactory announcements, bool embedded = false,
                              QWidget *parent = nullptr);
    ~PoliticianReceptionScreen() override;

    const QString &businessId() const { return _businessId; }
    const PoliticianReceptionAccess &decision() const { return _decision; }
    /// The reception while the decision lets it show.
    PoliticianReception *reception() const { return _reception; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _evaluate();
    void _followGrant(const QString &phone);
    bool _hasAccess() const;
    void _show(const PoliticianReceptionAccess &decision);

    SessionContext _session;
    const QString _businessId;
    const QueueSessionFactory _announcements;
    const bool _embedded;
    bool _accessFollowed = false;

    /// The number whose grant is followed, once one is.
    std::optional<QString> _grantPhone;
    VisitorGrantReading _grant;
    Subscription _grantWatch;
    PoliticianReceptionAccess _decision {.state = PoliticianReceptionAccess::State::checking};
    /// Who the reception on show was built for: it is built again for anyone else.
    QString _shownFor;

    QStackedLayout *_pages = nullptr;
    /// The checking page or the refusal, under the message page's title.
    QStackedLayout *_messageStack = nullptr;
    QWidget *_loadingPage = nullptr;
    QWidget *_messagePage = nullptr;
    QLabel *_message = nullptr;
    PoliticianReception *_reception = nullptr;
};

} // namespace parvelo
