#pragma once

#include <QDialog>
#include <QString>
#include <QTime>

#include <QCoroTask>

#include <optional>

class QSpinBox;

namespace parvelo {

/// A time of day picked as an hour and a minute, under the heading `label` + " (IST)": every
/// time the program asks for is India time, whatever the computer's own zone. The hour has the
/// focus; Enter takes the time shown, Esc closes without one.
class TimePickerDialog final : public QDialog
{
    Q_OBJECT

public:
    TimePickerDialog(const QString &label, QTime initial, QWidget *parent = nullptr);

    /// The time shown now.
    QTime time() const;

private:
    QSpinBox *_hours;
    QSpinBox *_minutes;
};

/// Opens a TimePickerDialog over `parent`, starting at `initial` (midnight when it is not a
/// valid time): the time taken, or none when it was closed without one.
QCoro::Task<std::optional<QTime>> showTimePickerDialog(QWidget *parent, QString label,
                                                       QTime initial);

} // namespace parvelo
