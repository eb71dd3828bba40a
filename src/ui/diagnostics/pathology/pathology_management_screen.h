#pragma once

#include "models/diagnostics/pathology_membership.h"
#include "services/shell/session_context.h"
#include "ui/widgets/snack_bar.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <set>

class QPushButton;
class QVBoxLayout;

namespace parvelo {

class PageStates;
class PathologyLinkListSession;
class PathologyMembershipService;

/// "Pathology access": the clinic owner's page of the labs linked to the clinic by their
/// operators' mobile numbers, with an add, and an edit and a removal on each lab.
///
/// Whether the signed-in account is the clinic's owner is decided once when the page opens:
/// anyone else sees only the owner's text, and nothing is followed. Every write asks again
/// who is signed in.
class PathologyManagementScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `businessId` is the clinic owner's uid. Everything `session` references must outlive
    /// the page.
    PathologyManagementScreen(SessionContext session, QString businessId,
                              QWidget *parent = nullptr);
    ~PathologyManagementScreen() override;

    const QString &businessId() const { return _businessId; }
    /// The live list; null when the page is not the owner's.
    PathologyLinkListSession *listSession() const { return _list; }
    /// The numbers whose removal is running.
    const std::set<QString> &removals() const { return _removals; }

private:
    QWidget *_buildOwnerBody();
    QWidget *_buildCard(const PathologyMembership &link);
    void _showList();
    void _refreshCards();
    void _restartList();

    QCoro::Task<> _showHelp();
    QCoro::Task<> _edit(std::optional<PathologyMembership> link);
    QCoro::Task<> _remove(PathologyMembership link);
    void _showMessage(const QString &text, SnackBarKind kind = SnackBarKind::Info);

    SessionContext _session;
    const QString _businessId;
    std::shared_ptr<const PathologyMembershipService> _service;
    PathologyLinkListSession *_list = nullptr;
    std::set<QString> _removals;

    PageStates *_states = nullptr;
    QWidget *_cards = nullptr;
    QVBoxLayout *_cardsColumn = nullptr;
    QPushButton *_add = nullptr;
};

} // namespace parvelo
