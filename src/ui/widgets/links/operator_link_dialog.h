#pragma once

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

/// The five texts of one operator's link to a clinic: the operator's number and name and the
/// place they work for (a lab, a medical store), its address and other details.
struct OperatorLinkEntry
{
    QString phone;
    QString operatorName;
    QString placeName;
    QString address;
    QString details;
};

/// What differs between the kinds of link the dialog edits: its words, the names its parts
/// carry and the place name's limit. The other limits are the same for every kind.
struct OperatorLinkDialogKind
{
    /// Starts every part's name: "{prefix}EditDialog", "{prefix}Operator", "{prefix}Phone"…
    QString prefix;
    /// The place name field's name after the prefix ("Lab" gives "pathologyLab").
    QString placeField;
    QString addTitle;
    QString editTitle;
    QString placeCaption;
    QString placeRequired;
    QString saveFailed;
    int placeLimit = 0;
};

/// What the dialog starts from and saves with.
struct OperatorLinkSetup
{
    OperatorLinkDialogKind kind;
    /// The link being edited (its number in the "+91" form), or none to add one.
    std::optional<OperatorLinkEntry> link;
    /// Saves the five texts as typed; a refusal is a StateError or an ArgumentError, whose
    /// text the dialog shows as it is.
    std::function<QCoro::Task<>(OperatorLinkEntry entry)> onSave;
};

/// Adds or edits one operator's link: the operator's name and number and the place's name,
/// address and details. When editing, the number is the link's and cannot be changed, so a
/// save rewrites the same link. Stays open with the typed texts after a failed save; cannot be
/// closed while it saves.
class OperatorLinkDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int operatorNameLimit = 120;
    static constexpr int addressLimit = 300;
    static constexpr int detailsLimit = 500;

    OperatorLinkDialog(OperatorLinkSetup setup, QWidget *parent);
    ~OperatorLinkDialog() override;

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

    OperatorLinkSetup _setup;
    bool _saving = false;
    std::optional<QString> _error;

    QLineEdit *_operator;
    QLineEdit *_place;
    QLineEdit *_phone;
    /// The prefix and the number, which the number's error goes under.
    QWidget *_phoneRow;
    QPlainTextEdit *_address;
    QPlainTextEdit *_details;
    FieldErrorLine *_operatorError;
    FieldErrorLine *_placeError;
    FieldErrorLine *_phoneError;
    FieldErrorLine *_errorLine;
    QPushButton *_cancel;
    QPushButton *_saveButton;
};

/// Opens the dialog over `parent` without blocking: true once it saved, none when it was
/// cancelled or closed.
QCoro::Task<std::optional<bool>> showOperatorLinkDialog(QWidget *parent, OperatorLinkSetup setup);

} // namespace parvelo
