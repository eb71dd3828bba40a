/*
 * Lets the user pick one day from a calendar, and builds the calendar and button row in functions
 * other pickers can share. The constructor puts the bounds in order before the calendar gets them;
 * from then on the calendar holds the selection and date() reads it back. OK and activating a day
 * both end in accept(), and only then does showDatePicker read the day.
 */
#include "ui/widgets/dialogs/date_picker_dialog.h"

#include "ui/widgets/dialogs/open_dialog.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

QCalendarWidget *pickerCalendar(const QString &objectName, QDate initial, QDate first, QDate last)
{
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(objectName);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    if (first.isValid())
        calendar->setMinimumDate(first);
    if (last.isValid())
        calendar->setMaximumDate(last);
    // The calendar keeps the selection inside its bounds by itself.
    calendar->setSelectedDate(initial.isValid() ? initial : QDate::currentDate());
    return calendar;
}

QDialogButtonBox *pickerButtons(QDialog *dialog, const QString &prefix)
{
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QDialog::tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(prefix + u"Cancel"_s);
    QPushButton *ok = buttons->addButton(QDialog::tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(prefix + u"Ok"_s);
    // Push buttons in a dialog are auto-default unless told otherwise, and would become the
    // default on gaining focus.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

DatePickerDialog::DatePickerDialog(QDate initial, QDate first, QDate last, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"datePickerDialog"_s);
    setWindowTitle(tr("Select date"));
    // Left backwards, 20 May to 10 May would collapse to one day, because setting the maximum
    // pulls the minimum down to 10 May. An invalid bound means no bound, so it is not compared.
    if (first.isValid() && last.isValid() && last < first)
        std::swap(first, last);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    _calendar = pickerCalendar(u"datePickerCalendar"_s, initial, first, last);
    layout->addWidget(_calendar);
    // Enter on a day and a double click both take it, as OK does.
    connect(_calendar, &QCalendarWidget::activated, this, [this] { accept(); });
    layout->addWidget(pickerButtons(this, u"datePicker"_s));

    _calendar->setFocus();
}

QDate DatePickerDialog::date() const
{
    return _calendar->selectedDate();
}

QCoro::Task<std::optional<QDate>> showDatePicker(QWidget *parent, QDate initial, QDate first,
                                                 QDate last)
{
    // This is no coroutine itself: the dialog is built during the call, and the caller gets
    // openDialog's task directly.
    auto *dialog = new DatePickerDialog(initial, first, last, parent);
    // Read only on accept, while the dialog is still alive.
    return openDialog<QDate>(dialog, [dialog] { return std::optional<QDate>(dialog->date()); });
}

} // namespace parvelo
