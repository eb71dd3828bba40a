#pragma once

#include "models/diagnostics/pathology_membership.h"
#include "services/diagnostics/pathology/pathology_membership_service.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace parvelo {

class FieldErrorLine;

/// What the lab link dialog starts from and saves with.
struct PathologyEditSetup
{
    /// The link being edited, or none to add one.
    std::optional<PathologyMembership> link;
    /// Saves the five texts as typed; a refusal is a StateError or an ArgumentError, whose
    /// text the dialog shows as it is.
    std::function<QCoro::Task<>(PathologyLinkEntry entry)> onSave;
};

/// "Add Pathology" / "Edit Pathology": the operator's name and number and the lab's name,
/// address and details of one link. When editing, the number is the link's and cannot be
/// changed, so a save rewrites the same link. Stays open with the typed texts after a failed
/// save; cannot be closed while it saves.
class PathologyEditDialog final : public QDialog
{
    Q_OBJECT

public:
    static const QString saveFailedText;

    PathologyEditDialog(PathologyEditSetup setup, QWidget *parent);
    ~PathologyEditDialog() override;

    bool saving() const { return _saving; }
    /// The failure of the last save, shown below the fields.
    const std::optional<QString> &error() const { return _error; }

    /// Escape, the window's close button and "Cancel" end here; ignored while saving.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// Shows each field's error under it; true when every field passes.
    bool _validate();
    void _refresh();
    QCoro::Task<> _save();

    PathologyEditSetup _setup;
    bool _saving = false;
    std::optional<QString> _error;

    QLineEdit *_operator;
    QLineEdit *_lab;
    QLineEdit *_phone;
    /// The prefix and the number, which the number's error goes under.
    QWidget *_phoneRow;
    QPlainTextEdit *_address;
    QPlainTextEdit *_details;
    FieldErrorLine *_operatorError;
    FieldErrorLine *_labError;
    FieldErrorLine *_phoneError;
    FieldErrorLine *_errorLine;
    QPushButton *_cancel;
    QPushButton *_saveButton;
};

/// Opens the dialog over `parent` without blocking: true once it saved, none when it was
/// cancelled or closed.
QCoro::Task<std::optional<bool>> showPathologyEditDialog(QWidget *parent, PathologyEditSetup setup);

} // namespace parvelo
