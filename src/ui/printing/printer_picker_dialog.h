#pragma once

#include "platform/printing/print_service.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

class QListWidget;

namespace parvelo {

/// The printers installed on this computer, one row each with the default one marked; Enter or
/// a double click takes the highlighted row, Esc closes without a choice.
class PrinterPickerDialog final : public QDialog
{
    Q_OBJECT

public:
    PrinterPickerDialog(const QString &title, std::vector<PrinterRecord> printers,
                        QWidget *parent = nullptr);

    /// The text a row shows for `printer`.
    static QString rowText(const PrinterRecord &printer);

    /// The printer taken, once the dialog is accepted.
    const std::optional<PrinterRecord> &chosen() const { return _chosen; }

private:
    void _choose();

    std::vector<PrinterRecord> _printers;
    QListWidget *_list;
    std::optional<PrinterRecord> _chosen;
};

/// Opens a PrinterPickerDialog over `parent`: the chosen printer, or none when dismissed.
QCoro::Task<std::optional<PrinterRecord>> showPrinterPicker(QWidget *parent, QString title,
                                                            std::vector<PrinterRecord> printers);

} // namespace parvelo
