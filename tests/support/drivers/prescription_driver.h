#pragma once

// Drives the doctor's prescription dialog as the doctor does: a form chip, a name typed into the
// search, the dosage dialog's "Add to Prescription", and the save.

#include "support/async/wait_until.h"
#include "support/drivers/typing.h"
#include "ui/consultation/medicine_dosage_dialog.h"
#include "ui/consultation/prescription_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace parvelo::test {

/// The visible button of `parent` reading `text`; null when none does.
inline QPushButton *buttonNamed(QWidget *parent, const QString &text)
{
    for (auto *button : parent->findChildren<QPushButton *>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

/// Chooses the form and types `name` into the dialog's search, as the doctor does.
inline void searchMedicine(PrescriptionDialog *dialog, const QString &form, const QString &name)
{
    QPushButton *chip = buttonNamed(dialog, form);
    ASSERT_TRUE(chip) << form.toStdString();
    chip->click();
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("prescriptionMedicineSearch"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(waitUntil([&] { return field->isEnabled(); }));
    field->clear();
    typeText(field, name);
}

/// Searches `name` as a `form` and adds it with the dosage dialog's defaults.
inline void prescribeMedicine(PrescriptionDialog *dialog, const QString &form, const QString &name)
{
    const qsizetype before = dialog->prescribedMedicines().size();
    ASSERT_NO_FATAL_FAILURE(searchMedicine(dialog, form, name));
    dialog->findChild<QPushButton *>(QStringLiteral("prescriptionAddMedicine"))->click();
    MedicineDosageDialog *dosage = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *found : dialog->findChildren<MedicineDosageDialog *>()) {
            if (found->isVisible())
                dosage = found;
        }
        return dosage != nullptr;
    }));
    QPushButton *add = buttonNamed(dosage, QStringLiteral("Add to Prescription"));
    ASSERT_TRUE(add);
    add->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->prescribedMedicines().size() == before + 1; }));
}

/// Saves the visit and waits until the dialog holds `revision`.
inline void saveVisit(PrescriptionDialog *dialog, qint64 revision)
{
    dialog->findChild<QPushButton *>(QStringLiteral("prescriptionSave"))->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->saving() && dialog->savedRevision() == revision; },
                          std::chrono::seconds(20)))
        << "saved revision " << dialog->savedRevision();
}

} // namespace parvelo::test
