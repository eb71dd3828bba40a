#pragma once

#include "models/booking/patient_selection.h"
#include "services/booking/patient/patient_identity_service.h"
#include "services/booking/patient_booking_service.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

namespace parvelo {

class TimerFactory;

/// "Choose the person": the people saved under one mobile number at this clinic, to take one
/// of them or to create a separate patient from the typed details. One number may hold a whole
/// family, so the dialog never chooses by itself. It closes with the chosen record (re-read
/// from the server, or just created) carrying the address to book.
class PatientIdentityPicker final : public QDialog
{
    Q_OBJECT

public:
    /// `timers` must outlive the dialog. Without `initialMatches` the dialog searches itself.
    PatientIdentityPicker(PatientIdentityService service, TimerFactory &timers, QString businessId,
                          TypedPatientDetails typed, bool requireBookingDetails,
                          std::optional<PatientSelection> previewPatient,
                          std::optional<QList<PatientSelection>> initialMatches,
                          QWidget *parent = nullptr);

    /// The record to book, once the dialog is accepted.
    const std::optional<PatientSelection> &result() const { return _result; }

    /// The records listed; none while a search runs.
    const std::optional<QList<PatientSelection>> &matches() const { return _matches; }
    const std::optional<PatientSelection> &selected() const { return _selected; }
    bool isLoading() const { return _loading; }
    bool isBusy() const { return _busy; }
    /// The error line; empty when none.
    QString errorText() const;

public slots:
    /// Closes without a choice, except while a choice is being checked or created.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> _load();
    /// Starts checking the chosen record, or creating a separate one; throws at once when the
    /// typed details cannot make a record.
    QCoro::Task<PatientSelection> _identityStep(bool separate);
    QCoro::Task<> _choose(bool separate);
    void _select(QListWidgetItem *item);
    void _showMatches();
    void _refresh();

    PatientIdentityService _service;
    TimerFactory &_timers;
    QString _businessId;
    TypedPatientDetails _typed;
    bool _requireBookingDetails;
    std::optional<PatientSelection> _previewPatient;

    std::optional<QList<PatientSelection>> _matches;
    std::optional<PatientSelection> _selected;
    std::optional<QString> _newPatientId;
    std::optional<QString> _error;
    bool _loading = true;
    bool _busy = false;
    std::uint64_t _loadGeneration = 0;
    std::optional<PatientSelection> _result;

    QProgressBar *_loadingBar;
    QLabel *_empty;
    QListWidget *_list;
    QWidget *_separate;
    QPushButton *_createButton;
    QLabel *_errorLabel;
    QPushButton *_refreshButton;
    QProgressBar *_busyBar;
    QPushButton *_cancelButton;
    QPushButton *_useButton;
};

/// Opens the picker over `parent`: the chosen record, or none when it was closed without one.
QCoro::Task<std::optional<PatientSelection>>
showPatientIdentityPicker(QWidget *parent, PatientIdentityService service, TimerFactory &timers,
                          QString businessId, TypedPatientDetails typed, bool requireBookingDetails,
                          std::optional<PatientSelection> previewPatient,
                          std::optional<QList<PatientSelection>> initialMatches);

} // namespace parvelo
