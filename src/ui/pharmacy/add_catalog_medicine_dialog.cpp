/*
 * Builds a small dialog that turns a chosen form and a typed name into one checked text. Enter in
 * the name field and the save button both lead to _submit, which either fills _answer and accepts,
 * or keeps the dialog open with an error line. showAddCatalogMedicineDialog creates the dialog and
 * gives openDialog a reader for answer(), so a dialog that was cancelled yields no name.
 */
#include "ui/pharmacy/add_catalog_medicine_dialog.h"

#include "models/consultation/clinic_medicine_catalog.h"
#include "models/consultation/medicine_form.h"
#include "platform/errors.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/dialog_form_parts.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/forms/field_error_line.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Caps the typing in the name field only. A name of 160 characters grows past it once a form is
// appended, which is why _submit validates twice.
constexpr int kCatalogNameLimit = 160;
constexpr int kAddDialogWidth = 400;

const QString kChooseForm = u"पहले दवाई का प्रकार चुनें।"_s;
const QString kFormMismatch = u"दवाई के नाम और चुने गए प्रकार को सही मिलाएँ।"_s;

// The field must already have its object name, because the caption's is derived from it:
// "catalog-medicine-name" gives "catalog-medicine-name-label".
QLabel *captionFor(const QString &text, QWidget *field)
{
    auto *caption = new QLabel(text);
    caption->setObjectName(field->objectName() + u"-label"_s);
    caption->setTextFormat(Qt::PlainText);
    caption->setBuddy(field);
    return caption;
}

} // namespace

AddCatalogMedicineDialog::AddCatalogMedicineDialog(QWidget *parent)
    : QDialog(parent)
{
    const QString titleText = u"नई दवाई जोड़ें"_s;
    setObjectName(u"catalogAddDialog"_s);
    setWindowTitle(titleText);
    auto *title = new QLabel(titleText);
    title->setObjectName(u"catalogAddTitle"_s);
    title->setTextFormat(Qt::PlainText);
    setTitleFont(*title, 1.2);

    _form = new QComboBox;
    _form->setObjectName(u"catalog-medicine-form"_s);
    _form->setAccessibleName(u"दवाई का प्रकार"_s);
    _form->addItems(medicineForms());
    _form->setPlaceholderText(u"दवाई का प्रकार"_s);
    // Filling an empty combo box selects its first entry. Going back to -1 shows the placeholder
    // and lets _submit tell that nothing was chosen.
    _form->setCurrentIndex(-1);
    _form->setMinimumHeight(36);
    setFieldLook(_form);

    _name = new QLineEdit;
    _name->setObjectName(u"catalog-medicine-name"_s);
    _name->setAccessibleName(u"दवाई का पूरा नाम / strength"_s);
    _name->setPlaceholderText(u"जैसे Dolo 650 Tablet"_s);
    _name->setMaxLength(kCatalogNameLimit);
    setFieldLook(_name);

    _errorLine = new FieldErrorLine(u"catalogAddError"_s);

    const CancelSaveRow buttons = cancelSaveRow(u"catalogAdd"_s);
    _cancel = buttons.cancel;
    _save = buttons.save;
    _cancel->setText(u"वापस"_s);
    _save->setText(u"दवाई सेव करें"_s);
    // Rejecting leaves _answer unset, so the caller gets none.
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, [this] { _submit(); });

    QWidget *fields = layout::panel(
        u"catalogAddFields"_s,
        layout::column({captionFor(u"दवाई का प्रकार"_s, _form), _form,
                        captionFor(u"दवाई का पूरा नाम / strength"_s, _name), _name, _errorLine},
                       {.spacing = 6, .margins = QMargins()}));
    fields->setMinimumWidth(kAddDialogWidth);
    layout::set(this,
                layout::column({title, fields, buttons.row},
                               {.spacing = 12, .margins = QMargins(24, 20, 24, 16)}));

    // Enter on the form goes on to the name, and Enter in the name saves.
    _form->installEventFilter(this);
    _name->installEventFilter(this);
    _form->setFocus(Qt::OtherFocusReason);
}

AddCatalogMedicineDialog::~AddCatalogMedicineDialog() = default;

// Takes over plain Enter in the two fields. The type test comes first because the cast to
// QKeyEvent holds only for key events. Returning true ends the key press here, so the dialog's own
// Enter handling does not act on it a second time.
bool AddCatalogMedicineDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !isPlainEnter(static_cast<QKeyEvent *>(event)))
        return QDialog::eventFilter(watched, event);
    if (watched == _form) {
        _name->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (watched == _name) {
        _submit();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Checks the form before the name, so with both missing the user is asked for the form first. A
// refusal from either validation arrives as FormatError, and a name that disagrees with the chosen
// form has its own message.
void AddCatalogMedicineDialog::_submit()
{
    if (_form->currentIndex() < 0) {
        _showError(kChooseForm);
        return;
    }
    const QString form = _form->currentText();
    try {
        const QString name = validateCatalogMedicine(_name->text());
        if (!medicineMatchesForm(name, form)) {
            _showError(kFormMismatch);
            return;
        }
        // The form appended may carry the name past the catalogue's limit: checked again.
        _answer = validateCatalogMedicine(medicineNameWithForm(name, form));
    } catch (const FormatError &refusal) {
        // The throw comes before the assignment to _answer finishes, so a refused name never
        // becomes the answer.
        _showError(refusal.message());
        return;
    }
    _error.reset();
    _errorLine->clearError();
    accept();
}

// Sets the text behind error() together with the visible line; _submit likewise clears both, so
// the two stay in step.
void AddCatalogMedicineDialog::_showError(const QString &text)
{
    _error = text;
    _errorLine->showError(text);
    _errorLine->reveal();
}

QCoro::Task<std::optional<QString>> showAddCatalogMedicineDialog(QWidget *parent)
{
    auto *dialog = new AddCatalogMedicineDialog(parent);
    // The reader may run after the dialog is destroyed; the QPointer is null by then and the
    // answer is none.
    const QPointer<AddCatalogMedicineDialog> watched(dialog);
    return openDialog<QString>(dialog, [watched]() -> std::optional<QString> {
        return watched ? watched->answer() : std::nullopt;
    });
}

} // namespace parvelo
