#pragma once

#include "services/shell/session_context.h"
#include "ui/widgets/links/operator_link_screen.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace parvelo {

class PharmacyLinkListSession;
class PharmacyMembershipService;

/// "Medical access": the clinic owner's page of the medical stores linked to the clinic by
/// their operators' mobile numbers, with an add, and an edit and a removal on each store.
///
/// Whether the signed-in account is the clinic's owner is decided once when the page opens:
/// anyone else sees only the owner's text, and nothing is followed. Every write asks again
/// who is signed in.
class PharmacyManagementScreen final : public OperatorLinkScreen
{
    Q_OBJECT

public:
    /// `businessId` is the clinic owner's uid. Everything `session` references must outlive
    /// the page.
    PharmacyManagementScreen(SessionContext session, QString businessId, QWidget *parent = nullptr);
    ~PharmacyManagementScreen() override;

    const QString &businessId() const { return _businessId; }
    /// The live list; null when the page is not the owner's.
    PharmacyLinkListSession *listSession() const { return _list; }

protected:
    void retryList() override;

private:
    /// Hands the list as it stands to the page.
    void _showList();

    SessionContext _session;
    const QString _businessId;
    PharmacyLinkListSession *_list = nullptr;
};

} // namespace parvelo
