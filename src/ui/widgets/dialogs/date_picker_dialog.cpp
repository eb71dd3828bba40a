#include "ui/widgets/dialogs/date_picker_dialog.h"

#include "ui/widgets/dialogs/open_dialog.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

DatePickerDialog::DatePickerDialog(QDate initial, QDate first, QDate last, QWidget *parent)
    : QDialog(parent)
    , _calendar(new QCalendarWidget)
{
    setObjectName(u"datePickerDialog"_s);
    setWindowTitle(tr("Select date"));
    if (first.isValid() && last.isValid() && last < first)
        std::swap(first, last);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    _calendar->setObjectName(u"datePickerCalendar"_s);
    _calendar->setGridVisible(false);
    _calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    if (first.isValid())
        _calendar->setMinimumDate(first);
    if (last.isValid())
        _calendar->setMaximumDate(last);
    // The calendar keeps the selection inside its bounds by itself.
    _calendar->setSelectedDate(initial.isValid() ? initial : QDate::currentDate());
    layout->addWidget(_calendar);

    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"datePickerCancel"_s);
    QPushButton *ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(u"datePickerOk"_s);
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter on a day and a double click both take it, as OK does.
    connect(_calendar, &QCalendarWidget::activated, this, [this] { accept(); });
    layout->addWidget(buttons);

    _calendar->setFocus();
}

QDate DatePickerDialog::date() const
{
    return _calendar->selectedDate();
}

QCoro::Task<std::optional<QDate>> showDatePicker(QWidget *parent, QDate initial, QDate first,
                                                 QDate last)
{
    auto *dialog = new DatePickerDialog(initial, first, last, parent);
    // Read only on accept, while the dialog is still alive.
    return openDialog<QDate>(dialog, [dialog] { return std::optional<QDate>(dialog->date()); });
}

} // namespace parvelo
