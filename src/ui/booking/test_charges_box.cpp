/*
 * Edits a list of priced tests: the typed name and price go through _add() into _tests, and
 * _rebuild() redraws the rows and the total from that list. Row buttons lead back through
 * _remove(). A change to _tests has to be followed by _rebuild(), because the row buttons carry
 * fixed indexes. The name not yet added is kept apart in _currentTestName. changed() follows
 * typing, choosing, adding and removing, while restore() stays silent. The style decides the
 * frame, the price checks, what Enter does in the price and how the total is written.
 */
#include "ui/booking/test_charges_box.h"

#include "models/billing/billing.h"
#include "platform/errors.h"
#include "ui/booking/patient/intake_field_parts.h"
#include "ui/booking/patient/patient_number_input_validator.h"
#include "ui/booking/test_name_suggestions.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kAddRefusedTime {4};

QLineEdit *chargeInput(const QString &objectName)
{
    auto *input = new QLineEdit;
    input->setObjectName(objectName);
    input->setMinimumHeight(34);
    setFieldLook(input);
    return input;
}

// Plain text keeps a string that looks like markup, such as "<b>", shown as typed.
QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TestChargesBox::TestChargesBox(Style style, const QString &objectPrefix, ColourRole accent,
                               QWidget *parent)
    : QWidget(parent)
    , _style(style)
    , _prefix(objectPrefix)
{
    const bool page = _style == Style::page;
    setObjectName(_prefix + u"TestBox"_s);
    setAttribute(Qt::WA_StyledBackground);
    setAccentedSurface(this, SurfaceLook::OutlinedBox, page ? accent : ColourRole::Outline);
    auto *title = new QLabel(page ? u"Diagnostic Test & Charges"_s : u"Test & Charges"_s);
    title->setObjectName(_prefix + u"TestTitle"_s);
    if (page)
        setTone(title, accent);
    setTitleFont(*title, page ? 1.1 : 1.05);

    _name = chargeInput(_prefix + u"TestName"_s);
    _price = chargeInput(_prefix + u"TestPrice"_s);
    const QString nameCaption = page ? u"Test Name (e.g. CBC / USG)"_s : u"Test Name (e.g. CBC)"_s;
    const QString priceCaption = u"Price (₹)"_s;
    if (!page) {
        // The validator does the checking in the dialog; the input hint below only suggests a
        // keyboard.
        _price->setValidator(new PatientNumberInputValidator(true, _price));
        _price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    QCompleter *completer = addTestNameSuggestions(_name);
    auto *add = new QPushButton(u"Add"_s);
    add->setObjectName(_prefix + u"AddTest"_s);
    setButtonLook(add, ButtonLook::Primary, accent);
    add->setMinimumHeight(34);
    // Lets Enter press the button when it has focus, even outside a QDialog.
    add->setAutoDefault(true);

    _total = new QLabel;
    _total->setTextFormat(Qt::PlainText);
    _total->setObjectName(_prefix + u"TestTotal"_s);
    setTitleFont(*_total, page ? 1.05 : 1.0);
    _rows = new QVBoxLayout;
    // The dialog sets its rows and total apart between two lines, the page lists them plainly.
    _list = layout::panel(QString(),
                          layout::column({page ? nullptr : intakeDivider(), _rows,
                                          page ? nullptr : intakeDivider(), _total},
                                         {.spacing = {}, .margins = QMargins(0, 0, 0, 0)}));

    layout::set(
        this,
        layout::column(
            {title,
             layout::row(
                 {layout::Item(layout::column({page ? plainLabel(nameCaption)
                                                    : intakeFieldLabel(nameCaption, _name),
                                               _name}))
                      .stretched(3),
                  layout::Item(layout::column({page ? plainLabel(priceCaption)
                                                    : intakeFieldLabel(priceCaption, _price),
                                               _price}))
                      .stretched(1),
                  layout::Item(add).aligned(Qt::AlignBottom)}),
             _list},
            {.spacing = {}, .margins = QMargins(12, 10, 12, 10)}));

    // textEdited fires only for the user's typing, so setText() and clear() elsewhere in this
    // class do not emit changed().
    connect(_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        _currentTestName = text;
        Q_EMIT changed();
    });
    // Choosing a suggestion fills the field without textEdited, so the pending name is taken over
    // here and the focus moves on to the price.
    connect(completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &text) {
                _currentTestName = text;
                Q_EMIT changed();
                _price->setFocus(Qt::OtherFocusReason);
            });
    connect(_name, &QLineEdit::returnPressed, this,
            [this] { _price->setFocus(Qt::OtherFocusReason); });
    // With the dialog's validator set, Enter gets here only when the price is acceptable, and it
    // just leaves the field; on the page it adds the test.
    connect(_price, &QLineEdit::returnPressed, this, [this] {
        if (_style == Style::page)
            _add();
        else
            _price->clearFocus();
    });
    connect(add, &QPushButton::clicked, this, [this] { _add(); });
    // Needs _rows, _total and _list to exist already; with no tests yet it hides the list.
    _rebuild();
}

void TestChargesBox::restore(const Value &tests, const QString &currentTestName)
{
    _tests.restore(tests);
    _currentTestName = currentTestName;
    _name->setText(currentTestName);
    _rebuild();
}

// Both a false result and an error leave the list and the typed fields untouched, so the entry can
// be corrected; only the error shows a message.
void TestChargesBox::_add()
{
    _currentTestName = _name->text();
    try {
        if (!_tests.add(_name->text(), _price->text()))
            return;
    } catch (const UserFacingError &error) {
        showSnackBar(this, error.message(), SnackBarKind::Error, kAddRefusedTime);
        return;
    }
    // The pending name is emptied before changed(), so a listener reads the new test and no
    // leftover name.
    _currentTestName.clear();
    _name->clear();
    _price->clear();
    _rebuild();
    Q_EMIT changed();
    _name->setFocus(Qt::OtherFocusReason);
}

void TestChargesBox::_remove(int index)
{
    // A negative index would turn into a huge one in the cast to std::size_t.
    if (index < 0)
        return;
    _tests.remove(std::size_t(index));
    _rebuild();
    Q_EMIT changed();
}

void TestChargesBox::_rebuild()
{
    while (QLayoutItem *item = _rows->takeAt(0)) {
        // _remove() gets here from the click of a button inside one of these rows, so the row must
        // survive until that click has been handled.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < _tests.tests().size(); ++i) {
        const ValueMap &test = _tests.tests()[i];
        auto *row = new QWidget;
        // arg() applies to the literal alone, before the prefix is joined: prefix "x" and index 2
        // give "xTest2".
        row->setObjectName(_prefix + u"Test%1"_s.arg(i));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const Value &name = test.value(TestCharges::nameField);
        auto *nameLabel = new QLabel(u"• "_s + (name.isText() ? name.text() : QString()));
        nameLabel->setTextFormat(Qt::PlainText);
        nameLabel->setWordWrap(true);
        line->addWidget(nameLabel, 1);
        line->addWidget(
            plainLabel(u"₹ "_s + TestCharges::storedPrice(test.value(TestCharges::priceField))));
        auto *remove = new QToolButton;
        remove->setObjectName(_prefix + u"RemoveTest"_s);
        remove->setText(u"✕"_s);
        remove->setToolTip(u"Remove"_s);
        // Rows are numbered from 0 on each rebuild, so the captured index matches _tests until the
        // next change.
        connect(remove, &QToolButton::clicked, this, [this, i] { _remove(int(i)); });
        line->addWidget(remove);
        _rows->addWidget(row);
    }
    const Value total = _tests.total();
    _total->setText(
        u"Total Bill: ₹ "_s
        + (_style == Style::page ? formatMoney(total) : TestCharges::storedPrice(total)));
    // The panel holds the total as well, so an empty list shows neither rows nor a total.
    _list->setVisible(!_tests.empty());
}

} // namespace parvelo
