#pragma once

#include "models/consultation/clinic_medicine_catalog.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QStringListModel;

namespace parvelo {

/// Where the doctor names a medicine of the chosen form: a field (typed or dictated) that
/// suggests the clinic's names of that form, a button that adds the typed name, and the line
/// that says why the last name was refused. A picked suggestion, Enter or the button hand the
/// name to the owner (medicineChosen).
class MedicineSearchRow final : public QWidget
{
    Q_OBJECT

public:
    explicit MedicineSearchRow(QWidget *parent = nullptr);

    QLineEdit *field() const { return _field; }
    /// The names the field suggests from; the suggestions shown are updated by
    /// updateSuggestions().
    void setMedicines(const QStringList &names);
    /// The chosen form (none: the field takes no input) and the refusal shown under the field.
    void setState(const std::optional<QString> &form, const std::optional<QString> &error);
    /// Suggests the names of the chosen form that fit the typed text.
    void updateSuggestions();
    /// The suggestions offered for the current text.
    QStringList suggestions() const;

signals:
    void medicineChosen(const QString &name);
    void textChanged();

private:
    void _submit();

    std::optional<QString> _form;
    MedicineSuggestionIndex _index;
    QLabel *_label = nullptr;
    QLineEdit *_field = nullptr;
    QPushButton *_add = nullptr;
    QLabel *_error = nullptr;
    QCompleter *_completer = nullptr;
    QStringListModel *_model = nullptr;
};

} // namespace parvelo
