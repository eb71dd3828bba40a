/*
 * Asks for a written reason and hands it back through a coroutine. Each text change runs _limit,
 * which cuts the field to maxLength and refreshes the counter, so _submit has no length left to
 * check. _submit stores the trimmed text in _answer and accepts; leaving by reject stores nothing.
 * showPharmacyCorrectionReasonDialog reads _answer through a watched pointer to produce its
 * result.
 */
#include "ui/pharmacy/pharmacy_correction_reason_dialog.h"

#include "ui/theme/look.h"
#include "ui/widgets/dialogs/dialog_form_parts.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pharmacy_correction_reason_dialog_detail {
namespace {

const QString kTitle = u"नया संशोधित बिल"_s;
const QString kText = u"पुराना बिल सुरक्षित रहेगा। बदलाव का कारण लिखें।"_s;
const QString kCaption = u"सुधार का कारण"_s;
const QString kBack = u"वापस"_s;
const QString kSave = u"बिल सेव करें"_s;
constexpr int kShownLines = 3;
constexpr int kDialogWidth = 400;

} // namespace
} // namespace pharmacy_correction_reason_dialog_detail

namespace reason_dialog = pharmacy_correction_reason_dialog_detail;

PharmacyCorrectionReasonDialog::PharmacyCorrectionReasonDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"pharmacyReasonDialog"_s);
    setWindowTitle(reason_dialog::kTitle);
    QLabel *title = wrappedLine(reason_dialog::kTitle, u"pharmacyReasonTitle"_s);
    setTitleFont(*title, 1.2);
    QLabel *text = wrappedLine(reason_dialog::kText, u"pharmacyReasonText"_s);

    _reason = new QPlainTextEdit;
    _reason->setObjectName(u"pharmacyReason"_s);
    _reason->setAccessibleName(reason_dialog::kCaption);
    _reason->setTabChangesFocus(true);
    setFieldLook(_reason);
    const QFontMetrics metrics(_reason->font());
    // The height follows the field's own font: a line spacing of 20 gives 20 * 3 + 16 = 76 pixels.
    _reason->setFixedHeight(metrics.lineSpacing() * reason_dialog::kShownLines + 16);
    QLabel *caption = wrappedLine(reason_dialog::kCaption, u"pharmacyReasonCaption"_s);
    caption->setBuddy(_reason);
    _counter = wrappedLine({}, u"pharmacyReasonCounter"_s);
    _counter->setAlignment(Qt::AlignRight);
    setTone(_counter, ColourRole::MutedText);

    const CancelSaveRow buttons = cancelSaveRow(u"pharmacyReason"_s);
    _back = buttons.cancel;
    _save = buttons.save;
    _back->setText(reason_dialog::kBack);
    _save->setText(reason_dialog::kSave);
    connect(_back, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, [this] { _submit(); });
    connect(_reason, &QPlainTextEdit::textChanged, this, [this] { _limit(); });

    QWidget *fields = layout::panel(
        u"pharmacyReasonFields"_s,
        layout::column({text, caption, _reason, _counter}, {.spacing = 6, .margins = QMargins()}));
    fields->setMinimumWidth(reason_dialog::kDialogWidth);
    layout::set(this,
                layout::column({title, fields, buttons.row},
                               {.spacing = 12, .margins = QMargins(24, 20, 24, 16)}));
    // No textChanged has fired yet, so this call gives the counter its first text, "0/300".
    _limit();
    _reason->setFocus(Qt::OtherFocusReason);
}

PharmacyCorrectionReasonDialog::~PharmacyCorrectionReasonDialog() = default;

void PharmacyCorrectionReasonDialog::_limit()
{
    QString text = _reason->toPlainText();
    if (text.size() > maxLength) {
        // Typed or pasted past the limit: the field keeps the first 300 and the cursor its end.
        text.truncate(maxLength);
        // Sizes count UTF-16 units, so the cut can split a surrogate pair. With 299 plain letters
        // and one emoji the size is 301; cutting to 300 leaves half the emoji, which is dropped
        // too, and the counter reads 299/300.
        if (text.back().isHighSurrogate())
            text.chop(1);
        // setPlainText would emit textChanged and run _limit again from inside itself. It also
        // puts the cursor back at the start, hence the move to the end.
        const QSignalBlocker quiet(_reason);
        _reason->setPlainText(text);
        _reason->moveCursor(QTextCursor::End);
    }
    _counter->setText(u"%1/%2"_s.arg(text.size()).arg(maxLength));
}

void PharmacyCorrectionReasonDialog::_submit()
{
    // Text of spaces or line breaks alone trims to nothing, and the dialog then stays open.
    const QString reason = _reason->toPlainText().trimmed();
    if (reason.isEmpty())
        return;
    // Must be set before accept(), because the caller's result is read from _answer once the
    // dialog has closed.
    _answer = reason;
    accept();
}

QCoro::Task<std::optional<QString>> showPharmacyCorrectionReasonDialog(QWidget *parent)
{
    auto *dialog = new PharmacyCorrectionReasonDialog(parent);
    // The dialog can be destroyed along with its parent; the pointer is then null and the result
    // is none.
    const QPointer<PharmacyCorrectionReasonDialog> watched(dialog);
    return openDialog<QString>(dialog, [watched]() -> std::optional<QString> {
        return watched ? watched->answer() : std::nullopt;
    });
}

} // namespace parvelo
