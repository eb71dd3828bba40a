#pragma once

#include "models/queue/token_document.h"
#include "platform/value.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace parvelo {

class PatientDemographicsFields;
class PatientVitalsFields;

/// Stores the edited values of one token: the ten trimmed fields by their token keys and
/// "gender". A StateError's message is shown in the dialog; any other failure gets a general
/// text.
using PatientDetailsSave = std::function<QCoro::Task<>(QMap<QString, QString> values)>;

/// "Update Patient Info": corrects the demographics and vitals recorded on one token of the
/// live queue. A token linked to a patient keeps its name and mobile; the patient record
/// itself is never edited here. Closes with true after a successful save.
class PatientDetailsDialog final : public QDialog
{
    Q_OBJECT

public:
    /// The keys of the edited token fields, in the order of their inputs' creation.
    static const QStringList &fieldKeys();

    PatientDetailsDialog(Value token, PatientDetailsSave onSave, QWidget *parent = nullptr);
    ~PatientDetailsDialog() override;

    /// The input of a token field (one of fieldKeys()).
    QLineEdit *field(const QString &key) const { return _fields.value(key); }
    PatientDemographicsFields *demographics() const { return _demographics; }
    PatientVitalsFields *vitals() const { return _vitals; }
    QPushButton *saveButton() const { return _saveButton; }
    bool linked() const { return _linked; }
    bool saving() const { return _saving; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<QString> &gender() const { return _gender; }

    /// Escape, the window's close button and "Cancel" end here; ignored while saving.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *_addLine(const QString &key);
    void _refresh();
    QCoro::Task<> _save();

    const TokenDocument _token;
    const PatientDetailsSave _onSave;
    const bool _linked;
    /// The plain inputs and the vitals block's four, by token key.
    QMap<QString, QLineEdit *> _fields;
    std::optional<QString> _gender;
    bool _saving = false;
    std::optional<QString> _error;

    QScrollArea *_scroll = nullptr;
    PatientDemographicsFields *_demographics = nullptr;
    PatientVitalsFields *_vitals = nullptr;
    QLabel *_errorLine = nullptr;
    QPushButton *_cancelButton = nullptr;
    QPushButton *_saveButton = nullptr;
};

/// Opens the dialog over `parent` without blocking: true after a successful save, none when
/// it was cancelled.
QCoro::Task<std::optional<bool>> showPatientDetailsDialog(QWidget *parent, Value token,
                                                          PatientDetailsSave onSave);

} // namespace parvelo
