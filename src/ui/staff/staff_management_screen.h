#pragma once

#include "models/staff/staff_grant_schema.h"
#include "services/shell/session_context.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <map>
#include <memory>
#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace parvelo {

class BusyButton;
class PageStates;
class StaffGrantService;
class StaffListSession;
class SwitchTile;

/// The owner's page for the staff of the business: a form that adds a person by mobile number
/// with the first rights, and the live list of the business's staff, each row with edit and
/// remove.
///
/// The signed-in uid is captured once when the page opens: it is the business id of every
/// grant and of the list, and an account that changed afterwards is refused by every write
/// (the page must be reopened).
class StaffManagementScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `category` is the business profile's category as the dashboard read it, or none (the
    /// clinic team hub), which behaves as a business that is not a public office.
    StaffManagementScreen(SessionContext session, std::optional<QString> category,
                          QWidget *parent = nullptr);
    ~StaffManagementScreen() override;

    /// The uid captured when the page opened; none when nobody was signed in.
    const std::optional<QString> &ownerUid() const { return user; }
    bool politician() const { return _politician; }
    /// An add or a removal is running.
    bool busy() const { return _busy; }
    /// The grants of a row are being read before its edit dialog opens.
    bool checkingPermissions() const { return _checkingPermissions; }
    StaffListSession *listSession() const { return _list; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildForm();
    QWidget *_buildRow(const StaffAssignment &staff);
    /// Disposes the rows still listed in _shownRows.
    void _dropRows();
    void _showList();
    void _refreshControls();
    void _setBusy(bool busy);
    void _setCheckingPermissions(bool checking);
    void _resetForm();

    QCoro::Task<> _addStaff();
    QCoro::Task<> _deleteStaff(StaffAssignment staff);
    QCoro::Task<> _showEditStaffDialog(StaffAssignment staff);
    void _showMessage(const QString &text);

    SessionContext _session;
    const std::optional<QString> user;
    const bool _politician;
    std::shared_ptr<const StaffGrantService> _service;
    StaffListSession *_list;

    bool _busy = false;
    bool _checkingPermissions = false;
    bool _newStaffQueueControl = false;
    bool _newStaffPaymentAccess = false;
    bool _newStaffVisitorAccess = true;

    QWidget *_body = nullptr;
    QScrollArea *_formScroll = nullptr;
    QLineEdit *_nameController = nullptr;
    QLineEdit *_roleController = nullptr;
    QLineEdit *_phoneController = nullptr;
    BusyButton *_add = nullptr;
    SwitchTile *_visitorSwitch = nullptr;
    SwitchTile *_paymentSwitch = nullptr;
    SwitchTile *_queueSwitch = nullptr;
    /// A listed row: the document it shows and its widget.
    struct ShownRow
    {
        StaffAssignment staff;
        QWidget *widget = nullptr;
    };

    PageStates *_states = nullptr;
    QWidget *_rows = nullptr;
    QVBoxLayout *_rowsColumn = nullptr;
    std::map<QString, ShownRow> _shownRows;
};

} // namespace parvelo
