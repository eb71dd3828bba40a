#pragma once

#include <QDate>
#include <QDialog>

#include <QCoroTask>

#include <optional>

class QCalendarWidget;

namespace parvelo {

/// A run of whole days, `first` to `last`, both included.
struct DateRange
{
    QDate first;
    QDate last;

    friend bool operator==(const DateRange &, const DateRange &) = default;
};

/// Two calendars side by side, for the first and the last day of a range between `first` and
/// `last`, both included. The first day's calendar has the focus; Enter or a double click on
/// either takes the range shown, Esc closes without one. The range never runs backwards: a
/// first day after the last moves the last day to it, and the other way round.
class DateRangePickerDialog final : public QDialog
{
    Q_OBJECT

public:
    DateRangePickerDialog(DateRange initial, QDate first, QDate last, QWidget *parent = nullptr);

    /// The range selected now.
    DateRange range() const;
    QCalendarWidget *firstCalendar() const { return _first; }
    QCalendarWidget *lastCalendar() const { return _last; }

private:
    QCalendarWidget *_first;
    QCalendarWidget *_last;
};

/// Opens a DateRangePickerDialog over `parent`: the range taken, or none when it was closed
/// without one. Both ends of `initial` are moved into the bounds (an invalid end becomes today
/// first) and put in order; bounds given the wrong way round are swapped.
QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget *parent, DateRange initial,
                                                          QDate first, QDate last);

} // namespace parvelo
