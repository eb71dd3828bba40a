#include "ui/consultation/prescription_dialog.h"

#include "models/consultation/encounter_rules.h"
#include "services/drafts/private_draft_controller.h"
#include "ui/widgets/open_dialog.h"

#include <QKeyEvent>

namespace parvelo {

// Placeholder until the dialog's implementation lands: it opens empty and closes.

PrescriptionDialog::PrescriptionDialog(PrescriptionDialogSetup setup, QWidget *parent)
    : QDialog(parent)
    , _setup(std::move(setup))
    , _savedRevision(encounterRevision(_setup.token))
{ }

PrescriptionDialog::~PrescriptionDialog() = default;

QStringList PrescriptionDialog::suggestions() const
{
    return {};
}

void PrescriptionDialog::reject()
{
    QDialog::reject();
}

bool PrescriptionDialog::eventFilter(QObject *watched, QEvent *event)
{
    return QDialog::eventFilter(watched, event);
}

void PrescriptionDialog::keyPressEvent(QKeyEvent *event)
{
    QDialog::keyPressEvent(event);
}

void PrescriptionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

ValueMap PrescriptionDialog::_draftData() const
{
    return {};
}

QCoro::Task<> showPrescriptionDialog(QWidget *parent, PrescriptionDialogSetup setup)
{
    auto *dialog = new PrescriptionDialog(std::move(setup), parent);
    auto opening = openDialog<bool>(dialog, [] { return true; });
    co_await opening;
}

} // namespace parvelo
