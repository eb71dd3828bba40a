/*
 * Lets the user pick a range of days with two calendars that share the same bounds. The calendars
 * themselves hold the range; no separate copy is kept. The constructor puts the bounds and then
 * the starting days in order, and from there two selectionChanged handlers keep the order by
 * moving the other calendar along. Whichever way the dialog is accepted, showDateRangePicker then
 * reads both days through range().
 */
#include "ui/widgets/dialogs/date_range_picker_dialog.h"

#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QLabel>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace date_range_picker_dialog {
namespace {

// The buddy must exist first, so the calendars are created before their captions.
QLabel *caption(const QString &objectName, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(buddy);
    return label;
}

} // namespace
} // namespace date_range_picker_dialog

DateRangePickerDialog::DateRangePickerDialog(DateRange initial, QDate first, QDate last,
                                             QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"dateRangePickerDialog"_s);
    setWindowTitle(tr("Select dates"));
    if (first.isValid() && last.isValid() && last < first)
        std::swap(first, last);
    _first = pickerCalendar(u"dateRangeFirstCalendar"_s, initial.first, first, last);
    _last = pickerCalendar(u"dateRangeLastCalendar"_s, initial.last, first, last);
    // Each end was moved into the bounds on its own; a range given backwards is put in order.
    if (_last->selectedDate() < _first->selectedDate()) {
        // With bounds 1 to 31 May, a range from 10 June to 20 April is first moved to 31 May and 1
        // May, then swapped here into 1 to 31 May.
        const QDate earlier = _last->selectedDate();
        _last->setSelectedDate(_first->selectedDate());
        _first->setSelectedDate(earlier);
    }
    // With 5 to 10 May shown, picking 15 May as the first day moves the last to 15 May too, a
    // range of one day. That move fires the other handler, which finds the days equal and stops;
    // the strict comparison keeps the two from calling each other endlessly.
    connect(_first, &QCalendarWidget::selectionChanged, this, [this] {
        if (_last->selectedDate() < _first->selectedDate())
            _last->setSelectedDate(_first->selectedDate());
    });
    // The mirror case: with 5 to 10 May shown, picking 3 May as the last day pulls the first back
    // to 3 May.
    connect(_last, &QCalendarWidget::selectionChanged, this, [this] {
        if (_last->selectedDate() < _first->selectedDate())
            _first->setSelectedDate(_last->selectedDate());
    });
    // Enter on a day and a double click both take the range, as OK does.
    connect(_first, &QCalendarWidget::activated, this, [this] { accept(); });
    connect(_last, &QCalendarWidget::activated, this, [this] { accept(); });

    namespace picker = date_range_picker_dialog;
    layout::set(
        this,
        layout::column({layout::row({layout::column({picker::caption(u"dateRangeFirstCaption"_s,
                                                                     tr("First day"), _first),
                                                     _first},
                                                    {.spacing = 6}),
                                     layout::column({picker::caption(u"dateRangeLastCaption"_s,
                                                                     tr("Last day"), _last),
                                                     _last},
                                                    {.spacing = 6})},
                                    {.spacing = 16}),
                        pickerButtons(this, u"dateRangePicker"_s)},
                       {.spacing = 12}));

    _first->setFocus();
}

DateRange DateRangePickerDialog::range() const
{
    // No ordering is needed here, since the constructor and both handlers have already seen to it.
    return {_first->selectedDate(), _last->selectedDate()};
}

QCoro::Task<std::optional<DateRange>> showDateRangePicker(QWidget *parent, DateRange initial,
                                                          QDate first, QDate last)
{
    auto *dialog = new DateRangePickerDialog(initial, first, last, parent);
    // Read only on accept, while the dialog is still alive.
    return openDialog<DateRange>(dialog,
                                 [dialog] { return std::optional<DateRange>(dialog->range()); });
}

} // namespace parvelo
