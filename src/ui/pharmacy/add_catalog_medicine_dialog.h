#pragma once

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace parvelo {

class FieldErrorLine;

/// "नई दवाई जोड़ें": one medicine name and its form for the clinic's suggestions. Answers the
/// name as the catalogue keeps it (its form appended when the name names none); stays open
/// with the typed text and its error for anything the catalogue would refuse.
class AddCatalogMedicineDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit AddCatalogMedicineDialog(QWidget *parent);
    ~AddCatalogMedicineDialog() override;

    /// The name the dialog closed with; none before it did.
    const std::optional<QString> &answer() const { return _answer; }
    /// The error shown under the fields; none while there is none.
    const std::optional<QString> &error() const { return _error; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _submit();
    void _showError(const QString &text);

    std::optional<QString> _answer;
    std::optional<QString> _error;
    QComboBox *_form;
    QLineEdit *_name;
    FieldErrorLine *_errorLine;
    QPushButton *_cancel;
    QPushButton *_save;
};

/// Opens the dialog over `parent` without blocking: the name to add, or none when it was
/// closed without one.
QCoro::Task<std::optional<QString>> showAddCatalogMedicineDialog(QWidget *parent);

} // namespace parvelo
