#pragma once

#include "models/consultation/medicine_form.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>

class QLabel;

namespace parvelo {

/// "Set Dosage & Timing": the quantity, times of day, route or usage and duration of one
/// prescribed medicine. Accepting it gives the prescription line (MedicineDosage::line).
class MedicineDosageDialog final : public QDialog
{
    Q_OBJECT

public:
    /// `named` already carries its form (medicineNameWithForm).
    MedicineDosageDialog(QString named, QString form, QWidget *parent = nullptr);

    const MedicineDosage &dosage() const { return _dosage; }
    /// The composed line once "Add to Prescription" was pressed.
    const std::optional<QString> &result() const { return _result; }

private:
    void _refresh();

    QString _form;
    MedicineDosage _dosage;
    QLabel *_preview = nullptr;
    std::optional<QString> _result;
};

/// Opens the dosage dialog over `parent` for `name` in `form` and gives the composed line, or
/// none when the dialog is cancelled or closed. The name gets its form first
/// (medicineNameWithForm): a name that does not fit fails with its FormatError and no dialog
/// opens.
QCoro::Task<std::optional<QString>> showMedicineDosageDialog(QWidget *parent, QString name,
                                                             QString form);

} // namespace parvelo
