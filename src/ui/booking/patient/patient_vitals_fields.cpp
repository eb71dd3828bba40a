/*
 * Builds four line edits from a table and moves their labelled cells between a one-column and a
 * two-column grid as the width changes. The constructor fills `_inputs` and `_cells` in table
 * order; the accessors, the Enter steps and the grid places all rely on that order. A submit key
 * reaches eventFilter() first, which focuses the next input or, at the last one, runs the form's
 * callback or the chosen last action.
 */
#include "ui/booking/patient/patient_vitals_fields.h"

#include "ui/booking/patient/intake_field_parts.h"
#include "ui/booking/patient/patient_number_input_validator.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

struct VitalSpec
{
    QString label;
    QString name;
    bool allowDecimal;
};

// The accessors fix the row order: pulseInput() reads index 0, rbsInput() index 3. The constructor
// indexes this table by the size of `_inputs`, so both need the same count.
const VitalSpec kVitals[] = {
    {u"Pulse (bpm)"_s, u"patient-pulse"_s, false},
    {u"SpO2 (%)"_s, u"patient-spo2"_s, true},
    {u"Blood sugar (mg/dL)"_s, u"patient-blood-sugar"_s, true},
    {u"RBS (mg/dL)"_s, u"patient-rbs"_s, true},
};

} // namespace

PatientVitalsFields::PatientVitalsFields(QWidget *parent)
    : QWidget(parent)
    , _grid(new QGridLayout(this))
{
    setObjectName(u"patientVitalsFields"_s);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setHorizontalSpacing(12);
    _grid->setVerticalSpacing(14);
    for (std::size_t i = 0; i < _inputs.size(); ++i) {
        const VitalSpec &spec = kVitals[i];
        auto *input = new QLineEdit;
        input->setObjectName(spec.name);
        input->setPlaceholderText(u"Optional"_s);
        input->setMaxLength(inputLimit);
        input->setMinimumHeight(30);
        input->setInputMethodHints(spec.allowDecimal ? Qt::ImhFormattedNumbersOnly
                                                     : Qt::ImhDigitsOnly);
        input->setValidator(new PatientNumberInputValidator(spec.allowDecimal, input));
        setFieldLook(input);
        input->installEventFilter(this);
        _inputs[i] = input;

        auto *label = intakeFieldLabel(spec.label, input);
        label->setObjectName(spec.name + u"-label"_s);
        auto *cell = new QWidget;
        layout::set(
            cell, layout::column({label, input}, {.spacing = 2, .margins = QMargins(0, 0, 0, 0)}));
        _cells[i] = cell;
    }
    setFocusProxy(_inputs.front());
    // resizeEvent() only rearranges when the column count changes, and `_twoColumn` starts false,
    // so the first placement has to happen here.
    _arrange(false);
}

void PatientVitalsFields::setOnLastSubmitted(std::function<void()> onLastSubmitted)
{
    _onLastSubmitted = std::move(onLastSubmitted);
}

bool PatientVitalsFields::eventFilter(QObject *watched, QEvent *event)
{
    if (!isSubmitKey(event))
        return QWidget::eventFilter(watched, event);
    for (std::size_t i = 0; i + 1 < _inputs.size(); ++i) {
        if (watched == _inputs[i]) {
            _inputs[i + 1]->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    if (watched != rbsInput())
        return QWidget::eventFilter(watched, event);
    // A callback takes precedence over `_lastAction`, which then has no effect.
    if (_onLastSubmitted)
        _onLastSubmitted();
    else if (_lastAction == LastAction::Done)
        rbsInput()->clearFocus();
    else
        focusNextAfter(rbsInput());
    return true;
}

void PatientVitalsFields::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool twoColumn = event->size().width() >= twoColumnWidth;
    if (twoColumn != _twoColumn)
        _arrange(twoColumn);
}

void PatientVitalsFields::_arrange(bool twoColumn)
{
    _twoColumn = twoColumn;
    for (QWidget *cell : _cells)
        _grid->removeWidget(cell);
    const int columns = twoColumn ? 2 : 1;
    // The third cell (i = 2) lands in row 1, column 0 with two columns, and in row 2, column 0
    // with one.
    for (std::size_t i = 0; i < _cells.size(); ++i)
        _grid->addWidget(_cells[i], int(i) / columns, int(i) % columns);
    // Equal halves whatever the labels' widths: (width - 12) / 2 each.
    _grid->setColumnStretch(0, 1);
    // Going back to one column must reset this stretch to 0, or the empty second column would keep
    // taking half the width.
    _grid->setColumnStretch(1, twoColumn ? 1 : 0);
}

} // namespace parvelo
