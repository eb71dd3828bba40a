#pragma once

#include "models/staff/staff_grant_schema.h"
#include "services/staff/staff_grant_service.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace parvelo {

class BusyButton;
class SwitchTile;

/// What the edit dialog of one staff row starts from and saves with.
struct StaffEditSetup
{
    /// The row as listed: its document id names the number, its fields the starting texts.
    StaffAssignment staff;
    /// Runs the edit of the row's grants; a refusal is a StateError (or the service's
    /// ArgumentError), which the dialog shows as it is.
    std::function<QCoro::Task<>(StaffEdit edit)> onSave;
    bool politician = false;
    /// The stored grants, read from the server just before the dialog opened.
    StaffGrants grants;
};

/// "Update Staff Details": changes the name, role or number of one staff member and confirms
/// or changes the rights. Stays open with the typed values after a failed save; cannot be
/// closed while it saves.
class StaffEditDialog final : public QDialog
{
    Q_OBJECT

public:
    StaffEditDialog(StaffEditSetup setup, QWidget *parent);
    ~StaffEditDialog() override;

    bool saving() const { return _saving; }
    const std::optional<QString> &error() const { return _error; }

    /// Escape, the window's close button and "Cancel" end here; ignored while saving.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _refresh();
    QCoro::Task<> _save();

    StaffEditSetup _setup;
    bool _enabled;
    bool _payments;
    bool _canControlQueue;
    bool _visitorAccess;
    bool _saving = false;
    std::optional<QString> _error;

    QLineEdit *_name;
    QLineEdit *_role;
    QLineEdit *_phone;
    QLabel *_counter;
    SwitchTile *_enabledSwitch;
    SwitchTile *_paymentSwitch;
    SwitchTile *_visitorSwitch = nullptr;
    SwitchTile *_queueSwitch;
    QLabel *_errorLabel;
    QPushButton *_cancel;
    BusyButton *_saveButton;
};

/// Opens the edit dialog over `parent` without blocking: true once it saved, none when it was
/// cancelled or closed.
QCoro::Task<std::optional<bool>> showStaffEditDialog(QWidget *parent, StaffEditSetup setup);

} // namespace parvelo
