// A linked medical store over the real local back end, with two clients of one local cloud:
// the clinic's owner on the program, who links the store through the team hub and writes
// prescriptions on the console, and the store's operator on a client of its own. The operator's
// home follows the doctor's saves live, the operator's medicine list reaches the doctor's
// prescription dialog, and removing the link withdraws the home and the open list at once.

#include "support/fixtures/pharmacy/pharmacy_clinic_flow.h"
#include "ui/pharmacy/pharmacy_management_screen.h"
#include "ui/pharmacy/pharmacy_medicine_catalog_screen.h"
#include "ui/pharmacy/pharmacy_screen.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_states.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_flow_test {
namespace {

using namespace test;
using namespace test::pharmacy_clinic;
using namespace std::chrono_literals;

using PharmacyFlowTest = PharmacyClinicFlow;

// One road, in order: each step starts from the state the one before it left.
TEST_F(PharmacyFlowTest, ALinkedStoreReadsTheDoctorsPrescriptionsAndKeepsTheMedicineList)
{
    ASSERT_NO_FATAL_FAILURE(openClinic());

    // The doctor saves two medicines for token 1.
    ASSERT_NO_FATAL_FAILURE(callPatient());
    QPointer<PrescriptionDialog> dialog = openPrescription();
    ASSERT_TRUE(dialog);
    // Before the store's list has it, the built-in names lead for the same search.
    const QString added = u"Paracetamol 500mg [Tablet / Capsule]"_s;
    ASSERT_NO_FATAL_FAILURE(search(dialog, kTablet, u"Para"_s));
    ASSERT_TRUE(waitUntil([&] { return !dialog->suggestions().isEmpty(); }));
    EXPECT_FALSE(dialog->suggestions().contains(added))
        << dialog->suggestions().join(u" | "_s).toStdString();
    ASSERT_NO_FATAL_FAILURE(prescribe(dialog, u"Azithromycin 500mg"_s));
    ASSERT_NO_FATAL_FAILURE(prescribe(dialog, u"Cetirizine 10mg"_s));
    ASSERT_NO_FATAL_FAILURE(saveVisit(dialog, 1));

    // The operator's home: the clinic, its doctor and degree, today and the token's line.
    ASSERT_NO_FATAL_FAILURE(openOperator());
    ASSERT_TRUE(waitUntil([&] { return rowLines() == QStringList {u"टोकन 1 • 2 दवाइयाँ"_s}; }, 20s))
        << rowLines().join(u" | "_s).toStdString() << " / "
        << pharmacy->reader().message().toStdString();
    EXPECT_EQ(shown(u"pharmacyClinicName"_s), u"आशा क्लिनिक"_s);
    EXPECT_EQ(shown(u"pharmacyDoctor"_s), u"Dr. Asha"_s);
    EXPECT_EQ(shown(u"pharmacyDegree"_s), u"MBBS"_s);
    EXPECT_EQ(pharmacy->findChild<QPushButton *>(u"pharmacyDate"_s)->text(),
              today.toString(u"dd/MM/yyyy"_s));

    // The doctor saves again; the row follows without a refresh.
    ASSERT_NO_FATAL_FAILURE(saveVisit(dialog, 2));
    EXPECT_TRUE(waitUntil(
        [&] { return rowLines() == QStringList {u"टोकन 1 • 2 दवाइयाँ • संशोधित पर्चा"_s}; }, 20s))
        << rowLines().join(u" | "_s).toStdString();
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));

    // The operator adds a medicine to the clinic's list.
    auto *catalogButton = pharmacy->findChild<QPushButton *>(u"pharmacy-medicine-catalog"_s);
    ASSERT_TRUE(waitUntil([&] { return catalogButton->isEnabled(); }));
    catalogButton->click();
    QPointer<PharmacyMedicineCatalogScreen> catalog
        = qobject_cast<PharmacyMedicineCatalogScreen *>(operatorWindow->currentPage());
    ASSERT_TRUE(catalog);
    ASSERT_TRUE(waitUntil([&] { return !catalog->loading(); }, 20s))
        << catalog->error().value_or(QString()).toStdString();
    catalog->findChild<QPushButton *>(u"catalog-add"_s)->click();
    QDialog *add = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (add = shownDialog(u"catalogAddDialog"_s)); }));
    auto *forms = add->findChild<QComboBox *>(u"catalog-medicine-form"_s);
    forms->setCurrentIndex(forms->findText(kTablet));
    typeText(add->findChild<QLineEdit *>(u"catalog-medicine-name"_s), u"Paracetamol 500mg"_s);
    add->findChild<QPushButton *>(u"catalogAddSave"_s)->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            return !catalog->saving() && !catalog->listed().isEmpty()
                && catalog->listed().front() == added;
        },
        20s))
        << catalog->listed().join(u" | "_s).toStdString() << " / "
        << catalog->error().value_or(QString()).toStdString();

    // The doctor's dialog offers it first for the form and the start of its name.
    dialog = openPrescription();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(search(dialog, kTablet, u"Para"_s));
    ASSERT_TRUE(waitUntil([&] { return !dialog->suggestions().isEmpty(); }));
    EXPECT_EQ(dialog->suggestions().front(), added)
        << dialog->suggestions().join(u" | "_s).toStdString();
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));

    // The owner removes the link: the home and the open medicine list let go of the clinic.
    console->findChild<QAbstractButton *>(u"liveQueueBack"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return home() && home()->pageState() == u"queueHome"_s; }, 20s));
    PharmacyManagementScreen *links = nullptr;
    ASSERT_NO_FATAL_FAILURE(openLinks(links));
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (card = linkCard(links)); }, 20s));
    card->findChild<QPushButton *>(u"pharmacyLinkRemove"_s)->click();
    QDialog *question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = shownDialog(u"pharmacyRemoveDialog"_s)); }));
    question->findChild<QPushButton *>(u"pharmacyRemoveConfirm"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !linkCard(links); }, 20s));

    // Both at once: the list over the home and the home beneath it.
    ASSERT_TRUE(catalog);
    EXPECT_TRUE(waitUntil(
        [&] { return catalog && catalog->findChild<PageStates *>()->messageText() == kNoAccess; },
        20s));
    EXPECT_TRUE(waitUntil([&] { return pharmacy->reader().message() == kNoClinic; }, 20s))
        << pharmacy->reader().message().toStdString();
    operatorWindow->pop();
    EXPECT_TRUE(waitUntil([&] { return shown(u"pharmacyMessage"_s) == kNoClinic; }))
        << shown(u"pharmacyMessage"_s).toStdString();
    EXPECT_TRUE(rowLines().isEmpty());
}

} // namespace
} // namespace parvelo::pharmacy_flow_test
