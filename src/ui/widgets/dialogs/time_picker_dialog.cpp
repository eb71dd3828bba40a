/*
 * Lets the user set an hour and a minute in two spin boxes and gives the result as a QTime. The
 * constructor fills the fields from the initial time and routes OK, and Enter in either field, to
 * accept(). showTimePickerDialog opens the dialog and calls time() at the moment of acceptance.
 * The zone only changes the heading; no time is converted anywhere here.
 */
#include "ui/widgets/dialogs/time_picker_dialog.h"

#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/page_parts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>

namespace parvelo {

namespace {

/// A spin box that writes its number with two digits, as a clock does: "09", not "9".
class ClockDigitsSpinBox final : public QSpinBox
{
public:
    ClockDigitsSpinBox(int maximum, const QString &objectName, const QString &accessibleName)
    {
        setObjectName(objectName);
        setAccessibleName(accessibleName);
        setRange(0, maximum);
        // Stepping past an end comes round to the other: 23 goes to 00 in the hours and 59 to 00
        // in the minutes. The fields are not linked, so wrapping the minutes leaves the hour
        // alone.
        setWrapping(true);
        setAlignment(Qt::AlignCenter);
        setMinimumWidth(72);
    }

    /// Called on Enter, once the typed number has been taken.
    std::function<void()> onEnter;

protected:
    QString textFromValue(int value) const override
    {
        // Pads to width 2 in base 10 with zeros: 9 becomes "09" and 17 stays "17".
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // The base class must run first, since it turns the typed text into the value that
        // onEnter's receiver reads. It leaves Enter unaccepted, so the event is accepted below to
        // keep it from travelling on to the dialog and its default button.
        QSpinBox::keyPressEvent(event);
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter) {
            event->accept();
            onEnter();
        }
    }
};

} // namespace

// Both fields are stored as QSpinBox but created as ClockDigitsSpinBox; the cast that sets onEnter
// relies on this, so a field of another type must not join that loop.
TimePickerDialog::TimePickerDialog(const QString &label, QTime initial, QWidget *parent,
                                   TimePickerZone zone)
    : QDialog(parent)
    , _hours(new ClockDigitsSpinBox(23, QStringLiteral("timePickerHours"), tr("Hours")))
    , _minutes(new ClockDigitsSpinBox(59, QStringLiteral("timePickerMinutes"), tr("Minutes")))
{
    const QString heading
        = zone == TimePickerZone::india ? label + QStringLiteral(" (IST)") : label;
    setObjectName(QStringLiteral("timePickerDialog"));
    setWindowTitle(heading);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto *title = new QLabel(heading);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("timePickerTitle"));
    title->setWordWrap(true);
    setTitleFont(*title, 1.2);
    layout->addWidget(title);

    // An invalid QTime reports -1 for its hour and minute, so midnight replaces it before the
    // fields are filled.
    if (!initial.isValid())
        initial = QTime(0, 0);
    _hours->setValue(initial.hour());
    _minutes->setValue(initial.minute());
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(_hours);
    auto *separator = new QLabel(QStringLiteral(":"));
    setTitleFont(*separator, 1.2);
    row->addWidget(separator);
    row->addWidget(_minutes);
    row->addStretch();
    layout->addLayout(row);

    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("timePickerCancel"));
    QPushButton *ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("timePickerOk"));
    ok->setDefault(true);
    // Enter in either field takes the time shown, as the default button would.
    for (QSpinBox *field : {_hours, _minutes})
        static_cast<ClockDigitsSpinBox *>(field)->onEnter = [this] { accept(); };
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    _hours->setFocus();
    // With the hour selected, the first digit typed replaces it instead of being added to it.
    _hours->selectAll();
}

QTime TimePickerDialog::time() const
{
    // The spin box ranges, 0 to 23 and 0 to 59, keep this a valid time; its seconds are zero.
    return QTime(_hours->value(), _minutes->value());
}

QCoro::Task<std::optional<QTime>> showTimePickerDialog(QWidget *parent, QString label,
                                                       QTime initial, TimePickerZone zone)
{
    auto *dialog = new TimePickerDialog(label, initial, parent, zone);
    // Read only on accept, while the dialog is still alive.
    return openDialog<QTime>(dialog, [dialog] { return std::optional<QTime>(dialog->time()); });
}

} // namespace parvelo
