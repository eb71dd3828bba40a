#include "ui/widgets/dialogs/open_dialog.h"

#include <QDialog>

#include <memory>

namespace parvelo::detail {

void watchDialog(QDialog *dialog, std::function<void(bool accepted)> finished)
{
    // Both signals may come (finished, then destroyed by deleteLater); the first one decides.
    auto once = std::make_shared<std::function<void(bool)>>(std::move(finished));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, once](int code) {
        if (auto call = std::exchange(*once, {}))
            call(code == QDialog::Accepted);
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, dialog, [once] {
        if (auto call = std::exchange(*once, {}))
            call(false);
    });
    dialog->open();
}

} // namespace parvelo::detail
