#include "ui/consultation/medicine_dosage_dialog.h"

#include "ui/widgets/open_dialog.h"

namespace parvelo {

MedicineDosageDialog::MedicineDosageDialog(QString named, QString form, QWidget *parent)
    : QDialog(parent)
    , _form(form)
    , _dosage(MedicineDosage::defaultsFor(std::move(named), form))
{ }

void MedicineDosageDialog::_refresh() { }

QCoro::Task<std::optional<QString>> showMedicineDosageDialog(QWidget *parent, QString name,
                                                             QString form)
{
    const QString named = medicineNameWithForm(name, form);
    auto *dialog = new MedicineDosageDialog(named, form, parent);
    auto opening = openDialog<QString>(dialog, [dialog] { return dialog->result(); });
    co_return co_await opening;
}

} // namespace parvelo
