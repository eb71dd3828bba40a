#pragma once

#include <QDate>
#include <QDialog>

#include <QCoroTask>

#include <optional>

class QCalendarWidget;
class QDialogButtonBox;

namespace parvelo {

/// A calendar for picking one day between `first` and `last`, both included. The calendar has
/// the focus; Enter or a double click takes the day shown, Esc closes without one.
class DatePickerDialog final : public QDialog
{
    Q_OBJECT

public:
    DatePickerDialog(QDate initial, QDate first, QDate last, QWidget *parent = nullptr);

    /// The day selected now.
    QDate date() const;
    QCalendarWidget *calendar() const { return _calendar; }

private:
    QCalendarWidget *_calendar;
};

/// Opens a DatePickerDialog over `parent`: the day taken, or none when it was closed without
/// one. `initial` is moved into the bounds; bounds given the wrong way round are swapped.
QCoro::Task<std::optional<QDate>> showDatePicker(QWidget *parent, QDate initial, QDate first,
                                                 QDate last);

/// The pickers' calendar named `objectName`: the days from `first` to `last` (either may be
/// invalid for no bound; the caller swaps bounds given the wrong way round), on `initial`, or on
/// today when it is invalid, moved into the bounds.
QCalendarWidget *pickerCalendar(const QString &objectName, QDate initial, QDate first, QDate last);

/// The pickers' "Cancel" and "OK", named `prefix` + "Cancel" and "Ok", closing `dialog` as
/// their names say. Neither is the default: Enter on a day reaches the calendar, whose
/// activation takes the day.
QDialogButtonBox *pickerButtons(QDialog *dialog, const QString &prefix);

} // namespace parvelo
