#pragma once

#include <QDialog>
#include <QString>
#include <QTime>

#include <QCoroTask>

#include <optional>

class QSpinBox;

namespace parvelo {

/// Whose clock a picked time is on, as its heading says.
enum class TimePickerZone {
    /// India time, whatever the computer's own zone: the heading ends " (IST)".
    india,
    /// The computer's own clock: the heading is the label alone.
    computer,
};

/// A time of day picked as an hour and a minute, under the heading `label` + " (IST)": the
/// times the program asks for are India time, whatever the computer's own zone, unless the
/// dialog is opened for the computer's own clock. The hour has the focus; Enter takes the time
/// shown, Esc closes without one.
class TimePickerDialog final : public QDialog
{
    Q_OBJECT

public:
    TimePickerDialog(const QString &label, QTime initial, QWidget *parent = nullptr,
                     TimePickerZone zone = TimePickerZone::india);

    /// The time shown now.
    QTime time() const;

private:
    QSpinBox *_hours;
    QSpinBox *_minutes;
};

/// Opens a TimePickerDialog over `parent`, starting at `initial` (midnight when it is not a
/// valid time): the time taken, or none when it was closed without one.
QCoro::Task<std::optional<QTime>> showTimePickerDialog(QWidget *parent, QString label,
                                                       QTime initial,
                                                       TimePickerZone zone = TimePickerZone::india);

} // namespace parvelo
