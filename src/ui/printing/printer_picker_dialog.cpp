/*
 * Builds a modal-style choice list from printer records and hands back the one taken. The button
 * and the list's activation both end in _choose(), which stores the record before accepting, so
 * chosen() is filled by the time the dialog reports acceptance. Rejecting leaves it empty.
 */
#include "ui/printing/printer_picker_dialog.h"

#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/page_parts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

PrinterPickerDialog::PrinterPickerDialog(const QString &title, std::vector<PrinterRecord> printers,
                                         QWidget *parent)
    : QDialog(parent)
    , _printers(std::move(printers))
    , _list(new QListWidget)
{
    setObjectName(u"printerPickerDialog"_s);
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);

    auto *heading = new QLabel(title);
    // A title with characters that look like markup is shown as written.
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(u"printerPickerTitle"_s);
    setTitleFont(*heading, 1.1);
    layout->addWidget(heading);

    _list->setObjectName(u"printerPickerList"_s);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows go in the order of _printers, and _choose() relies on it to use the row number as the
    // index. Sorting the list alone would pick the wrong printer.
    for (const PrinterRecord &printer : _printers)
        _list->addItem(rowText(printer));
    layout->addWidget(_list, 1);

    auto *buttons = new QDialogButtonBox;
    QPushButton *choose = buttons->addButton(u"चुनें"_s, QDialogButtonBox::AcceptRole);
    choose->setObjectName(u"printerPickerChoose"_s);
    choose->setEnabled(!_printers.empty());
    // The list keeps Enter for itself; the button is for the mouse.
    choose->setAutoDefault(false);
    QPushButton *cancel = buttons->addButton(u"रद्द करें"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"printerPickerCancel"_s);
    cancel->setAutoDefault(false);
    layout->addWidget(buttons);
    resize(420, 320);

    connect(buttons, &QDialogButtonBox::accepted, this, &PrinterPickerDialog::_choose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(_list, &QListWidget::itemActivated, this, [this] { _choose(); });

    // With a row already current, Enter works at once. An empty list has no current row, so
    // _choose() does nothing.
    if (!_printers.empty())
        _list->setCurrentRow(0);
    _list->setFocus(Qt::OtherFocusReason);
}

// The description appears only when it adds something to the name. A default printer "Slip"
// described as "Front desk" reads "Slip — Front desk  (डिफ़ॉल्ट)"; described as "Slip" or blank,
// it shows the name and the mark alone.
QString PrinterPickerDialog::rowText(const PrinterRecord &printer)
{
    QString text = printer.name;
    const QString description = printer.description.trimmed();
    if (!description.isEmpty() && description != printer.name)
        text += u" — "_s + description;
    if (printer.isDefault)
        text += u"  (डिफ़ॉल्ट)"_s;
    return text;
}

void PrinterPickerDialog::_choose()
{
    // The first choice stands: a second activation finds _chosen set and returns, so accept() runs
    // once. The range check covers a list without a current row, where the number is -1.
    const int row = _list->currentRow();
    if (_chosen || row < 0 || row >= int(_printers.size()))
        return;
    _chosen = _printers[std::size_t(row)];
    accept();
}

QCoro::Task<std::optional<PrinterRecord>> showPrinterPicker(QWidget *parent, QString title,
                                                            std::vector<PrinterRecord> printers)
{
    // The records move into the dialog, which keeps its own copy for as long as it is open.
    auto *dialog = new PrinterPickerDialog(title, std::move(printers), parent);
    return openDialog<PrinterRecord>(dialog, [dialog] { return dialog->chosen(); });
}

} // namespace parvelo
