/*
 * Checks the dialog that turns a medicine name and its form into one dosage line. Tests open it as
 * a task, press its chips by object name and read the outcome from the probe: the composed line
 * after adding, nullopt after leaving, or an exception when name and form do not fit. The fixture
 * has one window and one probe, so a dialog has to be ended and its result awaited before the next
 * one opens.
 */
#include "ui/consultation/medicine_dosage_dialog.h"

#include "platform/errors.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/thrown_message.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::medicine_dosage_dialog_test {
namespace {

using test::thrownMessage;

// The members are public because the lambdas in the case tables call click() through a reference
// to this class, which protected access would not allow from a test body.
class MedicineDosageDialogTest : public testing::Test
{
public:
    using Probe = TaskProbe<std::optional<QString>>;

    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
    }

    // Can return null when no dialog appeared in time, so callers assert on it. It does not suit
    // names the dialog refuses, as it would wait for a dialog that never comes.
    MedicineDosageDialog *open(const QString &name, const QString &form)
    {
        probe = std::make_unique<Probe>(showMedicineDosageDialog(window.get(), name, form));
        MedicineDosageDialog *dialog = nullptr;
        waitUntil([&] {
            dialog = window->findChild<MedicineDosageDialog *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }

    // Expects instead of asserting, because it returns a value. The search covers the whole
    // window, so the dialog of an earlier case must be gone.
    QPushButton *button(const QString &objectName)
    {
        auto *found = window->findChild<QPushButton *>(objectName);
        EXPECT_TRUE(found) << objectName.toStdString();
        return found;
    }

    void click(const QString &objectName)
    {
        if (QPushButton *target = button(objectName))
            QTest::mouseClick(target, Qt::LeftButton);
    }

    // Waits for the task to end, then passes on its value. If the task ended with an exception,
    // probe->result() throws it here.
    std::optional<QString> result()
    {
        EXPECT_TRUE(waitUntil([&] { return probe->done(); }));
        return probe->result();
    }

    std::unique_ptr<QWidget> window;
    // Declared after the window, so it is destroyed before it.
    std::unique_ptr<Probe> probe;
};

// Rows without a choose function take the defaults: first quantity, first usage, morning and
// night, 3 Days. The digits stand for morning, afternoon and night, so 1-0-1 reads Morning, Night.
// The form follows in brackets when the name does not already say it.
TEST_F(MedicineDosageDialogTest, ChoicesComposeTheLine)
{
    const struct
    {
        const char *name;
        QString medicine;
        QString form;
        std::function<void(MedicineDosageDialogTest &)> choose;
        QString line;
    } cases[] = {
        {"drops with the defaults",
         u"Ciplox Eye/Ear Drops"_s,
         u"Drops"_s,
         {},
         u"Ciplox Eye/Ear Drops  ➔  1 Drop (1-0-1) Morning, Night | In Eye | 3 Days"_s},
        {"a name without its form, defaults",
         u"Paracetamol 500mg"_s,
         u"Tablet / Capsule"_s,
         {},
         u"Paracetamol 500mg [Tablet / Capsule]  ➔  1 Tablet (1-0-1) Morning, Night | "
         u"After Meal (PC) | 3 Days"_s},
        {"no time of day", u"Ciplox Eye/Ear Drops"_s, u"Drops"_s,
         [](MedicineDosageDialogTest &t) {
             t.click(u"dosageMorning"_s);
             t.click(u"dosageNight"_s);
         },
         u"Ciplox Eye/Ear Drops  ➔  1 Drop (0-0-0) As directed | In Eye | 3 Days"_s},
        {"all three times", u"Ciplox Eye/Ear Drops"_s, u"Drops"_s,
         [](MedicineDosageDialogTest &t) { t.click(u"dosageAfternoon"_s); },
         u"Ciplox Eye/Ear Drops  ➔  1 Drop (1-1-1) Morning, Afternoon, Night | In Eye | "
         u"3 Days"_s},
        {"other chips, the chosen one tapped again", u"ORS"_s, u"Powder / Sachet"_s,
         [](MedicineDosageDialogTest &t) {
             // Indexes start at 0, so this is the third quantity. The second tap must leave it
             // chosen, whereas a second tap on a time of day switches it back.
             t.click(u"dosageQuantity_2"_s);
             t.click(u"dosageQuantity_2"_s);
             t.click(u"dosageUsage_2"_s);
             t.click(u"dosageDuration_7"_s);
             // Morning starts switched on, so this tap clears it and leaves 0-0-1.
             t.click(u"dosageMorning"_s);
         },
         u"ORS [Powder / Sachet]  ➔  1 Spoon (0-0-1) Night | With ORS | Regular"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(c.medicine, c.form));
        // Calling an empty std::function would throw.
        if (c.choose)
            c.choose(*this);
        click(u"dosageAdd"_s);
        EXPECT_EQ(result(), std::optional(c.line));
    }
}

TEST_F(MedicineDosageDialogTest, ShowsTheNameTheFormAndThePatternAsItIsChosen)
{
    MedicineDosageDialog *dialog = open(u"  Paracetamol 500mg "_s, u"Tablet / Capsule"_s);
    ASSERT_TRUE(dialog);
    // The heading is trimmed and in capitals, while the form label keeps its own spelling.
    EXPECT_EQ(dialog->findChild<QLabel *>(u"dosageName"_s)->text(),
              u"PARACETAMOL 500MG [TABLET / CAPSULE]"_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"dosageForm"_s)->text(), u"Tablet / Capsule"_s);
    // The chosen quantity has the focus, so the keyboard starts at the first choice.
    EXPECT_TRUE(button(u"dosageQuantity_0"_s)->isChecked());
    EXPECT_TRUE(button(u"dosageQuantity_0"_s)->hasFocus());
    auto *preview = dialog->findChild<QLabel *>(u"dosagePreview"_s);
    EXPECT_EQ(preview->text(), u"On Print: 1-0-1"_s);
    // Afternoon goes on and night goes off, so the preview must move from 1-0-1 to 1-1-0 while the
    // dialog is still open.
    click(u"dosageAfternoon"_s);
    click(u"dosageNight"_s);
    EXPECT_EQ(preview->text(), u"On Print: 1-1-0"_s);
    test::keepScreenshot(dialog, u"medicine_dosage_dialog"_s);
    dialog->reject();
    EXPECT_EQ(result(), std::nullopt);
}

// Compares chips and choice lists by position: dosageQuantity_0 must carry the first quantity of
// the form, and so on.
TEST_F(MedicineDosageDialogTest, EveryFormOffersItsOwnChoices)
{
    for (const QString &form : medicineForms()) {
        SCOPED_TRACE(form.toStdString());
        MedicineDosageDialog *dialog = open(u"Plain name"_s, form);
        ASSERT_TRUE(dialog);
        const MedicineDosageChoices &choices = medicineDosageChoices(form);
        for (const auto &[prefix, texts] :
             {std::pair {u"dosageQuantity_"_s, choices.quantities},
              std::pair {u"dosageUsage_"_s, choices.usages},
              std::pair {u"dosageDuration_"_s, medicineDurations()}}) {
            for (qsizetype i = 0; i < texts.size(); ++i) {
                auto *chip = dialog->findChild<QPushButton *>(prefix + QString::number(i));
                ASSERT_TRUE(chip);
                EXPECT_EQ(chip->text(), texts.at(i));
            }
            // The last valid index is size() - 1, so a chip found here would be one too many.
            EXPECT_FALSE(dialog->findChild<QPushButton *>(prefix + QString::number(texts.size())));
        }
        // Nothing was tapped, so the first entry of each list has to be the choice.
        EXPECT_EQ(dialog->dosage().quantity, choices.quantities.front());
        EXPECT_EQ(dialog->dosage().usage, choices.usages.front());
        dialog->reject();
        EXPECT_EQ(result(), std::nullopt);
    }
}

// Each way of leaving gets a fresh dialog. Enter goes to the focused quantity chip and has to add
// the line instead of only pressing the chip.
TEST_F(MedicineDosageDialogTest, CancelEscapeAndClosingGiveNothingAndEnterAdds)
{
    const struct
    {
        const char *name;
        std::function<void(MedicineDosageDialogTest &, MedicineDosageDialog *)> leave;
        bool added;
    } cases[] = {
        {"Cancel", [](MedicineDosageDialogTest &t, auto *) { t.click(u"dosageCancel"_s); }, false},
        {"Escape", [](auto &, MedicineDosageDialog *d) { QTest::keyClick(d, Qt::Key_Escape); },
         false},
        {"closed", [](auto &, MedicineDosageDialog *d) { d->close(); }, false},
        {"Enter on a chip",
         [](auto &, MedicineDosageDialog *d) { QTest::keyClick(d->focusWidget(), Qt::Key_Return); },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MedicineDosageDialog *dialog = open(u"Zinc Syrup"_s, u"Syrup / Liquid"_s);
        ASSERT_TRUE(dialog);
        c.leave(*this, dialog);
        const std::optional<QString> line = result();
        EXPECT_EQ(line.has_value(), c.added);
        if (line) {
            // The name contains Syrup, one word of its form, and that is enough to leave out the
            // brackets.
            EXPECT_EQ(*line,
                      u"Zinc Syrup  ➔  2.5 ml (1-0-1) Morning, Night | After Meal | 3 Days"_s);
        }
    }
}

// The refused pairs are a syrup given as drops, a name with words of two forms, a blank name, and
// a form that is only part of Powder / Sachet.
TEST_F(MedicineDosageDialogTest, ANameThatDoesNotFitItsFormOpensNoDialog)
{
    for (const auto &[name, form] :
         {std::pair {u"Cough Syrup"_s, u"Drops"_s},
          std::pair {u"Syrup Tablet"_s, u"Tablet / Capsule"_s}, std::pair {u"   "_s, u"Drops"_s},
          std::pair {u"Zinc"_s, u"Sachet"_s}}) {
        SCOPED_TRACE(name.toStdString());
        probe = std::make_unique<Probe>(showMedicineDosageDialog(window.get(), name, form));
        ASSERT_TRUE(waitUntil([&] { return probe->done(); }));
        // The call itself does not throw; the exception stays in the task until result() is read.
        EXPECT_EQ(thrownMessage<FormatError>([&] { probe->result(); }),
                  u"Choose the matching medicine form."_s);
        EXPECT_FALSE(window->findChild<MedicineDosageDialog *>());
    }
}

} // namespace
} // namespace parvelo::medicine_dosage_dialog_test
