#pragma once

#include "models/booking/patient_selection.h"
#include "services/booking/patient/patient_identity_service.h"

#include <QLabel>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QLineEdit;

namespace parvelo {

class Timer;
class TimerFactory;

/// The status line under a booking form's mobile number: once a valid number has stood still
/// for a moment it looks the number up and fills the still-empty name, age, address and gender
/// from the one saved record that fits, and takes its own fills back when the number changes.
/// It never overwrites what staff typed; the patient is chosen for real when the token is
/// issued.
class PatientBookingAutofill final : public QLabel
{
    Q_OBJECT

public:
    using PreviewCallback = std::function<void(std::optional<PatientSelection>)>;
    using GenderCallback = std::function<void(std::optional<QString>)>;

    static constexpr std::chrono::milliseconds lookupDelay {350};

    /// The inputs belong to the form and must outlive the autofill. `gender` reads the form's
    /// current choice; `onGenderChanged` sets it.
    struct Inputs
    {
        PatientIdentityService service;
        QString businessId;
        QLineEdit *name = nullptr;
        QLineEdit *phone = nullptr;
        QLineEdit *age = nullptr;
        /// The address input is read and written, never followed.
        std::function<QString()> address;
        std::function<void(const QString &)> setAddress;
        PreviewCallback onPreviewPatient;
        std::function<std::optional<QString>()> gender;
        GenderCallback onGenderChanged;
    };

    PatientBookingAutofill(Inputs inputs, TimerFactory &timers, QWidget *parent = nullptr);
    ~PatientBookingAutofill() override;

    /// The form's new configuration: whether lookups may run (not while it submits or after a
    /// token was issued). Call after every change of the form's gender too.
    void setConfiguration(bool enabled);

    /// The status shown, or none.
    std::optional<QString> status() const { return _status; }

private:
    void _mobileChanged();
    void _detailsChanged();
    void _takeBack(bool withName);
    void _setStatus(std::optional<QString> status);
    void _startLookup();
    QCoro::Task<> _lookup(std::uint64_t generation);

    Inputs _inputs;
    bool _enabled = true;
    Timer *_timer;
    std::uint64_t _generation = 0;
    bool _applying = false;
    std::optional<QString> _filledName;
    std::optional<QString> _filledAge;
    std::optional<QString> _filledAddress;
    std::optional<QString> _filledGender;
    std::optional<QString> _nameAfterFill;
    QString _lastPhone;
    QString _lastName;
    QString _lastAge;
    std::optional<QString> _lastGender;
    std::optional<QString> _status;
    TimerFactory &_timers;
};

} // namespace parvelo
