/*
 * Types into the age, gender, address and vitals inputs as a user would, and checks which text
 * they keep, which errors they show and where the focus goes. A test adds its field to the
 * fixture's window and then calls show(), which puts a plain input last so that moving on has a
 * place to land. One layout test shows its widget by itself instead. Several tests press Enter
 * first without a callback and then with one, because a callback replaces the move to the next
 * input. Errors on age, gender and address are checked both as text and as the colour of the
 * outline.
 */
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/drivers/typing.h"
#include "ui/booking/patient/patient_age_field.h"
#include "ui/booking/patient/patient_demographics_fields.h"
#include "ui/booking/patient/patient_vitals_fields.h"
#include "ui/theme/palette.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::patient_intake_fields_test {
namespace {

using test::typeText;

/// A shown, active window with the fields under test and a plain input after them, so that
/// focus moves can be seen.
class IntakeFieldsTest : public ::testing::Test
{
protected:
    // The window exists by now, as its member initialiser runs before this body. It owns the
    // layout, so _layout is never deleted by hand.
    IntakeFieldsTest() { _layout = new QVBoxLayout(window.get()); }

    // The window goes first and the queued deletions after it, so that no widget of one test lives
    // on into the next.
    ~IntakeFieldsTest() override
    {
        window.reset();
        flushDeferredDeletes();
    }

    // The layout gives the widget to the window, so a plain new is enough and the returned pointer
    // is good until the test ends.
    template<typename Field>
    Field *add(Field *field)
    {
        _layout->addWidget(field);
        return field;
    }

    // To be called once, after the fields are added, since the input created here must come last
    // in the focus order. The wait matters because a widget in an inactive window does not report
    // focus.
    void show()
    {
        after = add(new QLineEdit);
        after->setObjectName(u"after"_s);
        window->resize(500, 600);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    }

    static void press(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(widget, key, modifiers);
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit *after = nullptr;

private:
    QVBoxLayout *_layout;
};

/// The colour of a field's outline, at the middle of its top edge.
QRgb outline(QWidget *field)
{
    // Reads the rendered picture rather than a style property, so it sees what the user sees. A
    // field 200 wide is sampled at x 100, y 0.
    return field->grab().toImage().pixelColor(field->width() / 2, 0).rgb();
}

// Taken from the theme, so the outline checks follow a change of the palette.
const QRgb kDanger = paletteColour(ColourRole::Danger).rgb();

struct TypingCase
{
    // Only letters and underscores, which gtest accepts as part of a test name.
    const char *name;
    QString typed;
    QString shown;
};

class PatientNumberTypingTest : public IntakeFieldsTest,
                                public ::testing::WithParamInterface<TypingCase>
{ };

// A refused character is dropped by itself and typing goes on: "4.5" ends as 45, neither stopping
// at 4 nor clearing the field.
TEST_P(PatientNumberTypingTest, AgeInputKeepsOnlyWholeNumbersInAsciiDigits)
{
    auto *field = add(new PatientAgeField);
    show();
    field->setFocus();
    typeText(field->input(), GetParam().typed);
    EXPECT_EQ(field->text(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Typing, PatientNumberTypingTest,
                         ::testing::Values(TypingCase {"devanagari_digits", u"४५"_s, u"45"_s},
                                           TypingCase {"mixed_digits", u"१2"_s, u"12"_s},
                                           TypingCase {"letter_refused", u"4a5"_s, u"45"_s},
                                           TypingCase {"point_refused", u"4.5"_s, u"45"_s},
                                           TypingCase {"minus_refused", u"-4"_s, u"4"_s},
                                           TypingCase {"space_refused", u"4 5"_s, u"45"_s}),
                         test::CaseName());

TEST_F(IntakeFieldsTest, AgeFieldChecksTheRuleOnlyWhenAskedAndFollowsRequired)
{
    auto *field = add(new PatientAgeField);
    show();
    const auto label = field->findChild<QLabel *>(u"patient-age-label"_s);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), u"Age (years) / उम्र *"_s);

    EXPECT_TRUE(field->errorText().isEmpty()) << "nothing is shown before the form asks";
    EXPECT_NE(outline(field->input()), kDanger);
    // The field is required by default, so an empty one fails, and only this call makes the
    // message and the red outline appear.
    EXPECT_FALSE(field->validate());
    EXPECT_EQ(field->errorText(), u"Enter the patient age."_s);
    EXPECT_EQ(outline(field->input()), kDanger);

    const struct
    {
        QString typed;
        QString error;
    } cases[] = {
        {u"131"_s, u"Patient age must be a whole number from 0 to 130."_s},
        {u"१३१"_s, u"Patient age must be a whole number from 0 to 130."_s},
        {u"045"_s, QString()},
        {u"130"_s, QString()},
        {u"0"_s, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        field->input()->clear();
        field->input()->setFocus();
        typeText(field->input(), c.typed);
        EXPECT_EQ(field->validate(), c.error.isEmpty());
        EXPECT_EQ(field->errorText(), c.error);
        // Good values follow bad ones on the same field, so this also shows that the outline goes
        // back to normal.
        EXPECT_EQ(outline(field->input()) == kDanger, !c.error.isEmpty());
    }

    // When not required, the star leaves the label and an empty field passes.
    field->setRequired(false);
    EXPECT_EQ(label->text(), u"Age (years) / उम्र"_s);
    field->input()->clear();
    EXPECT_TRUE(field->validate());
    EXPECT_TRUE(field->errorText().isEmpty());
}

TEST_F(IntakeFieldsTest, EnterInTheAgeCallsTheFormOrMovesOn)
{
    auto *field = add(new PatientAgeField);
    show();
    field->setFocus();
    press(field->input(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return after->hasFocus(); }));

    int submitted = 0;
    field->setOnSubmitted([&] { ++submitted; });
    field->setFocus();
    // Key_Enter is the key on the number pad, while the press above used the main Return key. Both
    // have to work.
    press(field->input(), Qt::Key_Enter);
    EXPECT_EQ(submitted, 1);
    // With a callback set, the form decides where to go next, so the field keeps the focus.
    EXPECT_TRUE(field->input()->hasFocus());
}

TEST_F(IntakeFieldsTest, DemographicsCheckGenderAndAddressInEitherWording)
{
    auto *fields = add(new PatientDemographicsFields);
    show();
    const auto addressLabel = fields->findChild<QLabel *>(u"patient-address-label"_s);
    ASSERT_TRUE(addressLabel);

    const struct
    {
        bool visitor;
        QString label;
        QString genderError;
        QString addressError;
    } wordings[] = {
        {false, u"Patient Address / मरीज का पता *"_s, u"Choose the patient gender."_s,
         u"Enter the patient address."_s},
        {true, u"Visitor Address / विजिटर का पता *"_s, u"Choose the visitor gender."_s,
         u"Enter the visitor address."_s},
    };
    for (const auto &w : wordings) {
        SCOPED_TRACE(w.visitor ? "visitor" : "patient");
        fields->setVisitorWording(w.visitor);
        fields->setGender(std::nullopt);
        // Three spaces count as no address.
        fields->setAddress(u"   "_s);
        EXPECT_EQ(addressLabel->text(), w.label);
        EXPECT_FALSE(fields->validate());
        // The second pass reuses the widget with the patient errors still on it, so the visitor
        // wording has to replace them.
        EXPECT_EQ(fields->genderErrorText(), w.genderError);
        EXPECT_EQ(fields->addressErrorText(), w.addressError);
        EXPECT_EQ(outline(fields->genderInput()), kDanger);
        EXPECT_EQ(outline(fields->addressInput()), kDanger);
    }

    fields->setGender(u"Female"_s);
    fields->setAddress(u"Ward 5, Sitapur"_s);
    EXPECT_TRUE(fields->validate());
    EXPECT_EQ(fields->gender(), std::optional(u"Female"_s));
    EXPECT_TRUE(fields->genderErrorText().isEmpty());
    EXPECT_TRUE(fields->addressErrorText().isEmpty());
    EXPECT_NE(outline(fields->genderInput()), kDanger);
    EXPECT_NE(outline(fields->addressInput()), kDanger);

    // Follows a valid "Female", so an unknown spelling is seen to clear the choice rather than
    // leave the old one standing.
    fields->setGender(u"female"_s);
    EXPECT_EQ(fields->gender(), std::nullopt) << "only the three exact values are shown";
}

TEST_F(IntakeFieldsTest, GenderCallsBackOnlyForTheUsersChoice)
{
    auto *fields = add(new PatientDemographicsFields);
    show();
    std::vector<std::pair<std::optional<QString>, bool>> changes;
    // The flag is true for a choice made in the open list and false for a step with the arrows.
    fields->setOnGenderChanged([&](const std::optional<QString> &gender, bool fromList) {
        changes.emplace_back(gender, fromList);
    });
    fields->setGender(u"Male"_s);
    EXPECT_TRUE(changes.empty()) << "a value set by the form is not reported back";

    QComboBox *gender = fields->genderInput();
    gender->setFocus();
    ASSERT_TRUE(waitUntil([&] { return gender->hasFocus(); }));
    // Stepping with the arrows reports each choice as a step, so the form keeps the focus
    // here until the wanted one is reached.
    press(gender, Qt::Key_Down);
    // The order is Male, Female, Other: the first Down went from Male to Female and this one goes
    // on to Other.
    press(gender, Qt::Key_Down);
    EXPECT_EQ(fields->gender(), std::optional(u"Other"_s));
    using Change = std::pair<std::optional<QString>, bool>;
    EXPECT_EQ(changes, (std::vector<Change> {{u"Female"_s, false}, {u"Other"_s, false}}));
    EXPECT_TRUE(gender->hasFocus());

    // A choice from the open list is the last one.
    gender->showPopup();
    ASSERT_TRUE(waitUntil([&] { return gender->view()->isVisible(); }));
    // Moves the highlight from Other to Female. Nothing is reported until Return takes it, so the
    // count goes from two to three and not to four.
    press(gender->view(), Qt::Key_Up);
    press(gender->view(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 3; }));
    EXPECT_EQ(changes.back(), (Change {u"Female"_s, true}));

    // Enter goes on to the address rather than to a dialog's default button.
    press(gender, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return fields->addressInput()->hasFocus(); }));
}

TEST_F(IntakeFieldsTest, AddressRefusesTheCharacterPastTheLimitAndEnterSubmits)
{
    auto *fields = add(new PatientDemographicsFields);
    show();
    QPlainTextEdit *address = fields->addressInput();
    const auto counter = fields->findChild<QLabel *>(u"patient-address-counter"_s);
    ASSERT_TRUE(counter);

    // One short of the limit of 300, so the next character fits and the one after it does not. The
    // Devanagari letter counts as one, like an ASCII letter.
    fields->setAddress(QString(299, u'a'));
    address->setFocus();
    ASSERT_TRUE(waitUntil([&] { return address->hasFocus(); }));
    typeText(address, u"ब"_s);
    EXPECT_EQ(address->toPlainText().size(), 300);
    EXPECT_EQ(counter->text(), u"300/300"_s);
    typeText(address, u"c"_s);
    EXPECT_EQ(address->toPlainText(), QString(299, u'a') + u"ब"_s) << "the 301st is refused";
    // The refused character must not move the cursor either.
    EXPECT_EQ(address->textCursor().position(), 300);

    // Shift+Enter starts a new line; Enter goes on.
    fields->setAddress(u"Ward 5"_s);
    press(address, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(address->toPlainText(), u"Ward 5\n"_s);
    press(address, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return after->hasFocus(); }));

    int submitted = 0;
    fields->setOnAddressSubmitted([&] { ++submitted; });
    address->setFocus();
    press(address, Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
    // The Enter that submits adds no line break of its own. The one at the end came from
    // Shift+Enter.
    EXPECT_EQ(address->toPlainText(), u"Ward 5\n"_s);
}

TEST_F(IntakeFieldsTest, VitalsFilterNumbersAndLimitTheirLength)
{
    auto *vitals = add(new PatientVitalsFields);
    show();
    const struct
    {
        QLineEdit *input;
        QString typed;
        QString shown;
    } cases[] = {
        {vitals->pulseInput(), u"7.2"_s, u"72"_s},
        {vitals->pulseInput(), u"७२"_s, u"72"_s},
        {vitals->spo2Input(), u"98."_s, u"98."_s},
        {vitals->spo2Input(), u".5"_s, u".5"_s},
        {vitals->bloodSugarInput(), u"1.2.3"_s, u"1.23"_s},
        {vitals->rbsInput(), u"१४०.५x"_s, u"140.5"_s},
        {vitals->rbsInput(), QString(40, u'9'), QString(32, u'9')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(c.input->objectName() + u" "_s + c.typed).toStdString());
        c.input->clear();
        c.input->setFocus();
        typeText(c.input, c.typed);
        EXPECT_EQ(c.input->text(), c.shown);
        EXPECT_EQ(c.input->placeholderText(), u"Optional"_s);
    }
}

TEST_F(IntakeFieldsTest, VitalsStandTwoInARowFrom340Pixels)
{
    // Shown without the fixture's window, whose layout would otherwise set the width that this
    // test has to control to the pixel.
    PatientVitalsFields vitals;
    vitals.resize(339, 300);
    vitals.show();
    EXPECT_FALSE(vitals.isTwoColumn());
    // At 339 pixels the inputs are stacked, so the pulse stands higher than the next one.
    EXPECT_LT(vitals.pulseInput()->mapTo(&vitals, QPoint()).y(),
              vitals.spo2Input()->mapTo(&vitals, QPoint()).y());

    vitals.resize(340, 300);
    ASSERT_TRUE(waitUntil([&] { return vitals.isTwoColumn(); }));
    // The positions are waited for separately, as the new layout may be applied only after the
    // mode has changed.
    ASSERT_TRUE(waitUntil([&] {
        return vitals.pulseInput()->mapTo(&vitals, QPoint()).y()
            == vitals.spo2Input()->mapTo(&vitals, QPoint()).y();
    }));
    EXPECT_EQ(vitals.pulseInput()->width(), vitals.spo2Input()->width());
    // Two equal columns share what is left of 340 after 12 pixels, so each is 164 wide, give or
    // take one for rounding.
    EXPECT_NEAR(vitals.pulseInput()->width(), (340 - 12) / 2, 1);
}

TEST_F(IntakeFieldsTest, EnterWalksTheVitalsAndTheLastFollowsItsAction)
{
    auto *vitals = add(new PatientVitalsFields);
    show();
    vitals->pulseInput()->setFocus();
    for (QLineEdit *next : {vitals->spo2Input(), vitals->bloodSugarInput(), vitals->rbsInput()}) {
        // Sent to whichever widget has the focus, so each step starts where the last one ended and
        // a break in the chain shows at the input it failed to reach.
        press(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return next->hasFocus(); }))
            << next->objectName().toStdString();
    }

    press(vitals->rbsInput(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return after->hasFocus(); })) << "action next moves on";

    // Changes what Enter does in the last input when no callback is set: the focus is dropped
    // instead of going to the input after it.
    vitals->setLastAction(PatientVitalsFields::LastAction::Done);
    vitals->rbsInput()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return vitals->rbsInput()->hasFocus(); }));
    press(vitals->rbsInput(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !vitals->rbsInput()->hasFocus(); }));
    EXPECT_FALSE(after->hasFocus()) << "action done only lets the focus go";

    int submitted = 0;
    // The callback is called even though the last action is still Done.
    vitals->setOnLastSubmitted([&] { ++submitted; });
    vitals->rbsInput()->setFocus();
    press(vitals->rbsInput(), Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
}

} // namespace
} // namespace parvelo::patient_intake_fields_test
