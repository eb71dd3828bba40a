/*
 * Ties a line edit, a completer popup and an add button together so that a pick, Enter and the
 * button all end in medicineChosen. Every text change searches the index from setMedicines for the
 * form from setState and puts the matches in the model behind the popup. Neither of those two
 * setters searches again, so updateSuggestions has to follow them when the field already holds
 * text. The row does not clear the field after a choice; that is left to whoever receives the
 * signal.
 */
#include "ui/consultation/medicine_search_row.h"

#include "ui/consultation/speech_input_button.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

QLabel *searchRowLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(false);
    label->setFont(font);
    return label;
}

} // namespace

MedicineSearchRow::MedicineSearchRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"prescriptionSearchRow"_s);
    _label = searchRowLabel(u"prescriptionMedicineSearchLabel"_s);
    _field = new QLineEdit;
    _field->setObjectName(u"prescriptionMedicineSearch"_s);
    setFieldLook(_field);
    // Inside the field, so that it is disabled with it while no form is chosen: words for a
    // field that takes no input would be lost.
    new SpeechInputButton(_field, _field);
    _add = new QPushButton(u"+"_s);
    _add->setObjectName(u"prescriptionAddMedicine"_s);
    _add->setAutoDefault(false);
    _add->setToolTip(u"Add"_s);
    _add->setMinimumSize(40, 36);
    _error = searchRowLabel(u"prescriptionFormError"_s);
    setTone(_error, ColourRole::Danger);
    // At most three lines of the error, however long the names in it are.
    _error->setMaximumHeight(_error->fontMetrics().lineSpacing() * 3 + 4);

    _model = new QStringListModel(this);
    _completer = new QCompleter(_model, this);
    // updateSuggestions has already picked the matches, so the completer must show the model as it
    // is. Its own prefix filter could drop names that were matched in another way.
    _completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    _completer->setMaxVisibleItems(8);
    // With setWidget instead of QLineEdit::setCompleter, the completer neither opens on typing nor
    // writes the pick into the field; the code here controls both.
    _completer->setWidget(_field);
    connect(_completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &name) {
                _completer->popup()->hide();
                emit medicineChosen(name);
            });
    // The suggestions are brought up to date first, so a listener to textChanged that reads
    // suggestions() gets those for the new text.
    connect(_field, &QLineEdit::textChanged, this, [this] {
        updateSuggestions();
        emit textChanged();
    });
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        // The completer hands this Enter to the field before it takes the highlighted
        // suggestion itself: adding the typed text too would ask for a second dosage.
        const QAbstractItemView *list = _completer->popup();
        if (list->isVisible() && list->currentIndex().isValid())
            return;
        _submit();
    });
    connect(_add, &QPushButton::clicked, this, [this] { _submit(); });

    layout::set(
        this,
        layout::column({_label, layout::row({layout::Item(_field).stretched(1), _add}), _error},
                       {.spacing = 2, .margins = QMargins()}));
}

void MedicineSearchRow::setMedicines(const QStringList &names)
{
    _index = MedicineSuggestionIndex(names);
}

// The form alone decides whether the field and the button take input; the error only marks the
// field and fills the line below it, so a refused name can be corrected in place.
void MedicineSearchRow::setState(const std::optional<QString> &form,
                                 const std::optional<QString> &error)
{
    _form = form;
    const QString label
        = _form ? u"Search or write "_s + *_form + u" here..."_s : u"पहले ऊपर दवाई का प्रकार चुनें"_s;
    _label->setText(label);
    _field->setPlaceholderText(label);
    _field->setEnabled(_form.has_value());
    setInvalid(_field, error.has_value());
    _add->setEnabled(_form.has_value());
    setButtonLook(_add, _form ? ButtonLook::Primary : ButtonLook::Outlined,
                  _form ? ColourRole::QueueActive : ColourRole::Accent);
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
}

// Without a form or any text the list becomes empty, which also closes the popup. It opens only
// while the field has the focus, so text set by code does not raise a list over other work.
void MedicineSearchRow::updateSuggestions()
{
    const QString text = _field->text();
    QStringList names;
    if (_form && !text.isEmpty())
        names = searchMedicineSuggestions(_index, text, _form);
    _model->setStringList(names);
    if (names.isEmpty() || !_field->hasFocus())
        _completer->popup()->hide();
    else
        _completer->complete();
}

QStringList MedicineSearchRow::suggestions() const
{
    return _model->stringList();
}

// Shared by Enter and the add button. Text is handed over trimmed, so "  abc " is sent as "abc",
// and text of spaces only sends nothing.
void MedicineSearchRow::_submit()
{
    if (!_form)
        return;
    const QString name = _field->text().trimmed();
    if (!name.isEmpty())
        emit medicineChosen(name);
}

} // namespace parvelo
