#include "ui/booking/test_charges_box.h"

#include "models/billing/billing.h"
#include "platform/errors.h"
#include "ui/booking/patient/intake_field_parts.h"
#include "ui/booking/patient/patient_number_input_validator.h"
#include "ui/booking/test_name_suggestions.h"
#include "ui/theme/style_sheet.h"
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
    input->setStyleSheet(inputFieldStyle(false));
    return input;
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
    setStyleSheet(u"#%1 { border: 1px solid %2; border-radius: 8px; }"_s.arg(
        objectName(), cssColour(paletteColour(page ? accent : ColourRole::Outline))));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    auto *title = new QLabel(page ? u"Diagnostic Test & Charges"_s : u"Test & Charges"_s);
    title->setObjectName(_prefix + u"TestTitle"_s);
    if (page)
        title->setStyleSheet(textStyle(accent));
    setTitleFont(*title, page ? 1.1 : 1.05);
    column->addWidget(title);

    _name = chargeInput(_prefix + u"TestName"_s);
    _price = chargeInput(_prefix + u"TestPrice"_s);
    const QString nameCaption = page ? u"Test Name (e.g. CBC / USG)"_s : u"Test Name (e.g. CBC)"_s;
    const QString priceCaption = u"Price (₹)"_s;
    auto *row = new QHBoxLayout;
    auto *nameColumn = new QVBoxLayout;
    nameColumn->addWidget(page ? new QLabel(nameCaption) : intakeFieldLabel(nameCaption, _name));
    nameColumn->addWidget(_name);
    row->addLayout(nameColumn, 3);
    auto *priceColumn = new QVBoxLayout;
    priceColumn->addWidget(page ? new QLabel(priceCaption)
                                : intakeFieldLabel(priceCaption, _price));
    priceColumn->addWidget(_price);
    row->addLayout(priceColumn, 1);
    if (!page) {
        _price->setValidator(new PatientNumberInputValidator(true, _price));
        _price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    QCompleter *completer = addTestNameSuggestions(_name);
    auto *add = new QPushButton(u"Add"_s);
    add->setObjectName(_prefix + u"AddTest"_s);
    add->setStyleSheet(primaryButtonStyle(accent));
    add->setMinimumHeight(34);
    add->setAutoDefault(true);
    row->addWidget(add, 0, Qt::AlignBottom);
    column->addLayout(row);

    // The dialog sets its rows and total apart between two lines, the page lists them plainly.
    _list = new QWidget;
    auto *list = new QVBoxLayout(_list);
    list->setContentsMargins(0, 0, 0, 0);
    if (!page)
        list->addWidget(intakeDivider());
    _rows = new QVBoxLayout;
    list->addLayout(_rows);
    if (!page)
        list->addWidget(intakeDivider());
    _total = new QLabel;
    _total->setObjectName(_prefix + u"TestTotal"_s);
    setTitleFont(*_total, page ? 1.05 : 1.0);
    list->addWidget(_total);
    column->addWidget(_list);

    connect(_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        _currentTestName = text;
        Q_EMIT changed();
    });
    connect(completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &text) {
                _currentTestName = text;
                Q_EMIT changed();
                _price->setFocus(Qt::OtherFocusReason);
            });
    connect(_name, &QLineEdit::returnPressed, this,
            [this] { _price->setFocus(Qt::OtherFocusReason); });
    connect(_price, &QLineEdit::returnPressed, this, [this] {
        if (_style == Style::page)
            _add();
        else
            _price->clearFocus();
    });
    connect(add, &QPushButton::clicked, this, [this] { _add(); });
    _rebuild();
}

void TestChargesBox::restore(const Value &tests, const QString &currentTestName)
{
    _tests.restore(tests);
    _currentTestName = currentTestName;
    _name->setText(currentTestName);
    _rebuild();
}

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
    _currentTestName.clear();
    _name->clear();
    _price->clear();
    _rebuild();
    Q_EMIT changed();
    _name->setFocus(Qt::OtherFocusReason);
}

void TestChargesBox::_remove(int index)
{
    if (index < 0)
        return;
    _tests.remove(std::size_t(index));
    _rebuild();
    Q_EMIT changed();
}

void TestChargesBox::_rebuild()
{
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < _tests.tests().size(); ++i) {
        const ValueMap &test = _tests.tests()[i];
        auto *row = new QWidget;
        row->setObjectName(_prefix + u"Test%1"_s.arg(i));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const Value &name = test.value(TestCharges::nameField);
        auto *nameLabel = new QLabel(u"• "_s + (name.isText() ? name.text() : QString()));
        nameLabel->setWordWrap(true);
        line->addWidget(nameLabel, 1);
        line->addWidget(
            new QLabel(u"₹ "_s + TestCharges::storedPrice(test.value(TestCharges::priceField))));
        auto *remove = new QToolButton;
        remove->setObjectName(_prefix + u"RemoveTest"_s);
        remove->setText(u"✕"_s);
        remove->setToolTip(u"Remove"_s);
        connect(remove, &QToolButton::clicked, this, [this, i] { _remove(int(i)); });
        line->addWidget(remove);
        _rows->addWidget(row);
    }
    const Value total = _tests.total();
    _total->setText(
        u"Total Bill: ₹ "_s
        + (_style == Style::page ? formatMoney(total) : TestCharges::storedPrice(total)));
    _list->setVisible(!_tests.empty());
}

} // namespace parvelo
