/*
 * Exercises the settings dialog alone, with its two outside steps, the save and the login page,
 * replaced by callbacks of the fixture. Each callback records what it was given and then waits for
 * a `Completion` held by the fixture, so a test decides whether and when the step succeeds, fails
 * or stays open. `open` builds a dialog from a profile, tests fill its fields by key, `save`
 * presses the button, and `saved`, `suggestions` and the error line show the result. `sameSession`
 * answers the dialog's question whether the same user is still signed in.
 */
#include "ui/business/profile/profile_settings_dialog.h"

#include "platform/async/completion.h"
#include "platform/errors.h"
#include "support/async/wait_until.h"
#include "support/drivers/field_error_checks.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/qt_printers.h"
#include "ui/theme/palette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::profile_settings_dialog_test {
namespace {

using LoginResult = std::optional<AccountLoginIdentity>;

const QString kOwner = u"owner-1"_s;
const QString kAccountChanged = u"The account changed. Reopen the profile."_s;

// Ends when `decided` is completed and throws when it is failed. It holds its own copy, which
// shares the outcome with the fixture's: completing the member later still wakes a save that is
// already waiting.
QCoro::Task<> whenDecided(Completion<> decided)
{
    co_await decided;
}

// Like `whenDecided`, but hands on the identity the login page came back with, as the optional the
// dialog's callback returns.
QCoro::Task<LoginResult> loginWhenDecided(Completion<AccountLoginIdentity> decided)
{
    const std::optional<AccountLoginIdentity> identity = co_await decided;
    co_return identity;
}

// Has no fee, free days or announcement; tests insert or type these where they matter. The contact
// email here differs from the one in the login identity that `open` sets, so the two cannot be
// mixed up unnoticed.
ValueMap profileOf(const QString &category)
{
    return {{u"role"_s, u"owner"_s},
            {u"category"_s, category},
            {u"name"_s, u"Asha Verma"_s},
            {u"businessName"_s, u"Sehat Clinic"_s},
            {u"address"_s, u"Ward 4, Sagar"_s},
            {u"email"_s, u"contact@sehat.in"_s},
            {u"phone"_s, u"+919800000001"_s}};
}

QString repeated(int count)
{
    return QString(count, u'a');
}

class ProfileSettingsDialogTest : public ::testing::Test
{
public:
    // The dialog's callbacks write to members of this fixture, so it is destroyed here, before
    // them, and deletions it deferred are run as well.
    ~ProfileSettingsDialogTest() override
    {
        dialog.reset();
        flushDeferredDeletes();
    }

    // May be called again within a test: the new dialog replaces and destroys the one before, so
    // pointers to its widgets end there. `saved` and `suggestions` are not reset and run on across
    // dialogs.
    ProfileSettingsDialog *open(const ValueMap &profile)
    {
        ProfileSettingsDialog::Save save = [this](ValueMap values) {
            // The values are noted before the wait, so a test sees them while the save is still
            // running. `saveOutcome` is read at each call: replacing it affects the next save, not
            // one under way.
            saved.push_back(values);
            return whenDecided(saveOutcome);
        };
        ProfileSettingsDialog::OpenAccountSecurity openLogin
            = [this](std::optional<QString> email, std::optional<QString> phone) {
                  suggestions.emplace_back(email, phone);
                  return loginWhenDecided(loginOutcome);
              };
        AccountLoginIdentity identity;
        identity.uid = kOwner;
        identity.email = u"asha@example.in"_s;
        identity.hasPassword = true;
        // The session is asked about through a function, so a test can change the answer after the
        // dialog is built.
        dialog = std::make_unique<ProfileSettingsDialog>(Value(profile), std::move(save), identity,
                                                         std::move(openLogin),
                                                         [this] { return sameSession; });
        dialog->show();
        settle();
        return dialog.get();
    }

    template<typename T = QWidget>
    T *child(const QString &name) const
    {
        // Also null when the name belongs to a widget of another type. The failure names the
        // widget, but the null still goes back to the caller, and callers that use it directly do
        // not test it.
        T *widget = dialog->findChild<T *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    QLineEdit *field(const QString &key) const
    {
        return child<QLineEdit>(u"profileSettings_"_s + key);
    }
    bool shown(const QString &key) const
    {
        // Asks for the row of the field; `isVisibleTo` gives the answer even if the dialog itself
        // is hidden.
        QWidget *row = child(u"profileSettings_"_s + key + u"Row"_s);
        return row && row->isVisibleTo(dialog.get());
    }
    QPlainTextEdit *announcement() const
    {
        return child<QPlainTextEdit>(u"voiceAnnouncementTemplate"_s);
    }
    QLabel *preview() const { return child<QLabel>(u"voiceAnnouncementPreview"_s); }
    QPushButton *button(const QString &name) const { return child<QPushButton>(name); }
    QPushButton *saveButton() const { return button(u"profileSettingsSave"_s); }
    QPushButton *loginButton() const { return button(u"profile-login-security"_s); }
    QString errorText() const { return dialog->error().value_or(QString()); }
    QLabel *errorLine() const { return child<QLabel>(u"profileSettingsError"_s); }
    /// The input of `key`: a line field, or the announcement's template.
    QWidget *input(const QString &key) const
    {
        if (key == u"voiceAnnouncementTemplate")
            return announcement();
        return field(key);
    }

    void setAnnouncement(const QString &text)
    {
        // `setPlainText` puts the caret at the start, and a placeholder goes in at the caret, so
        // it is moved to the end as if the text had been typed.
        announcement()->setPlainText(text);
        announcement()->moveCursor(QTextCursor::End);
    }

    void save()
    {
        // With a completed `saveOutcome` the save is over when this returns; with an open one the
        // dialog is still saving.
        saveButton()->click();
        settle();
    }

    bool sameSession = true;
    // Completed from the start, so a save succeeds at once unless a test puts an open `Completion`
    // here.
    Completion<> saveOutcome = decided();
    // Open from the start: the login page stays up until a test completes or fails it.
    Completion<AccountLoginIdentity> loginOutcome;
    std::vector<ValueMap> saved;
    // The email and phone the dialog passed to the login page, one pair per opening.
    std::vector<std::pair<std::optional<QString>, std::optional<QString>>> suggestions;
    std::unique_ptr<ProfileSettingsDialog> dialog;

private:
    static Completion<> decided()
    {
        Completion<> done;
        done.complete();
        return done;
    }
};

TEST_F(ProfileSettingsDialogTest, ShowsTheFieldsOfTheCategory)
{
    // `shownKeys` and `chips` are compared as whole lists, so a field too many fails as well as a
    // missing one. An empty `feeLabel` marks a category without a fee.
    const struct
    {
        const char *category;
        QString title;
        QStringList shownKeys;
        QString feeLabel;
        QString heading;
        QStringList chips;
        QString reset;
    } cases[] = {
        {"Clinic",
         u"Update Profile & Payments"_s,
         {u"name"_s, u"doctorDegree"_s, u"doctorRegistrationNumber"_s, u"businessName"_s,
          u"address"_s, u"upiId"_s, u"consultationFee"_s, u"followUpDays"_s},
         u"Fee (₹)"_s,
         u"मरीज को बुलाने का संदेश (वैकल्पिक)"_s,
         {u"{patient}  मरीज का नाम"_s, u"{token}  टोकन नंबर"_s, u"{doctor}  डॉक्टर का नाम"_s},
         u"पुरानी घोषणा रखें"_s},
        // No category at all counts as a clinic.
        {"",
         u"Update Profile & Payments"_s,
         {u"name"_s, u"doctorDegree"_s, u"doctorRegistrationNumber"_s, u"businessName"_s,
          u"address"_s, u"upiId"_s, u"consultationFee"_s, u"followUpDays"_s},
         u"Fee (₹)"_s,
         u"मरीज को बुलाने का संदेश (वैकल्पिक)"_s,
         {u"{patient}  मरीज का नाम"_s, u"{token}  टोकन नंबर"_s, u"{doctor}  डॉक्टर का नाम"_s},
         u"पुरानी घोषणा रखें"_s},
        {"Medical",
         u"Update Profile & Payments"_s,
         {u"name"_s, u"businessName"_s, u"address"_s, u"upiId"_s, u"consultationFee"_s},
         u"Service fee (₹)"_s,
         u"विजिटर को बुलाने का संदेश (वैकल्पिक)"_s,
         {u"{patient}  विजिटर का नाम"_s, u"{token}  टोकन नंबर"_s,
          u"{doctor}  अधिकारी / जनप्रतिनिधि"_s},
         u"पुरानी घोषणा रखें"_s},
        {"Office",
         u"Update Profile"_s,
         {u"name"_s, u"professionalDesignation"_s, u"businessName"_s, u"address"_s},
         QString(),
         u"विजिटर को बुलाने का संदेश (वैकल्पिक)"_s,
         {u"{patient}  विजिटर का नाम"_s, u"{token}  टोकन नंबर"_s,
          u"{doctor}  अधिकारी / जनप्रतिनिधि"_s},
         u"पुरानी घोषणा रखें"_s},
        {"Politician",
         u"Update Profile"_s,
         {u"name"_s, u"professionalDesignation"_s, u"businessName"_s, u"address"_s},
         QString(),
         u"विजिटर को बुलाने का संदेश (वैकल्पिक)"_s,
         {u"{patient}  विजिटर का नाम"_s, u"{doctor}  अधिकारी / जनप्रतिनिधि"_s},
         u"सामान्य घोषणा रखें"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category);
        open(profileOf(QString::fromUtf8(c.category)));
        EXPECT_EQ(dialog->windowTitle(), c.title);
        EXPECT_EQ(child<QLabel>(u"profileSettingsTitle"_s)->text(), c.title);
        // In the order of fieldKeys(), which is not the order on screen.
        QStringList shownKeys;
        // The announcement is skipped, since its input does not carry the `profileSettings_` name
        // that `shown` looks for.
        for (const QString &key : ProfileSettingsDialog::fieldKeys()) {
            if (key != u"voiceAnnouncementTemplate" && shown(key))
                shownKeys.append(key);
        }
        EXPECT_EQ(shownKeys, c.shownKeys);
        if (!c.feeLabel.isEmpty()) {
            EXPECT_EQ(child<QLabel>(u"profileSettings_consultationFeeLabel"_s)->text(), c.feeLabel);
        }
        EXPECT_EQ(child<QLabel>(u"voiceAnnouncementHeading"_s)->text(), c.heading);
        QStringList chips;
        // Found by the prefix of the name, so a chip the category should not have is caught, such
        // as a token chip for the politician.
        for (QPushButton *chip : dialog->findChildren<QPushButton *>()) {
            if (chip->objectName().startsWith(u"voiceAnnouncementChip_"))
                chips.append(chip->text());
        }
        EXPECT_EQ(chips, c.chips);
        EXPECT_EQ(button(u"voiceAnnouncementReset"_s)->text(), c.reset);
        // The name is the first field and has the keyboard.
        EXPECT_EQ(QApplication::focusWidget(), field(u"name"_s));
        // The category is displayed only when the profile has one, though an empty one behaves as
        // a clinic.
        EXPECT_EQ(dialog->findChild<QWidget *>(u"profileSettingsCategory"_s) != nullptr,
                  c.category[0] != '\0');
    }
}

TEST_F(ProfileSettingsDialogTest, StartsFromTheStoredValuesAsText)
{
    ValueMap profile = profileOf(u"Clinic"_s);
    // Not a whole amount, so a conversion to an integer on the way to the text would show.
    profile.insert(u"consultationFee"_s, 250.5);
    open(profile);
    EXPECT_EQ(field(u"consultationFee"_s)->text(), u"250.5"_s);
    // A profile without free days starts with none rather than an empty field.
    EXPECT_EQ(field(u"followUpDays"_s)->text(), u"0"_s);
    EXPECT_EQ(field(u"doctorDegree"_s)->text(), QString());
    // An absent value counts as 0 of 120, and the counter follows the text: "MBBS" makes it 4.
    EXPECT_EQ(child<QLabel>(u"profileSettings_doctorDegreeCounter"_s)->text(), u"0/120"_s);
    field(u"doctorDegree"_s)->setText(u"MBBS"_s);
    EXPECT_EQ(child<QLabel>(u"profileSettings_doctorDegreeCounter"_s)->text(), u"4/120"_s);
    EXPECT_EQ(child<QLabel>(u"profileSettings_doctorRegistrationNumberCounter"_s)->text(),
              u"0/80"_s);
}

TEST_F(ProfileSettingsDialogTest, AStoredFeeSavedUntouchedStaysTheSameAmount)
{
    // Amounts that a short number format would spoil: with Qt's default of six significant digits
    // 99999.99 becomes 100000 and 12345678.9 becomes 1.23457e+07, and the untouched field would
    // then be saved as a different fee.
    const struct
    {
        const char *name;
        Value fee;
        QString shown;
    } cases[] = {
        {"paise above ten thousand", 10000.25, u"10000.25"_s},
        {"a paisa short of a lakh", 99999.99, u"99999.99"_s},
        {"fifteen lakh with paise", 1500000.5, u"1500000.5"_s},
        {"a crore with paise", 12345678.9, u"12345678.9"_s},
        {"whole rupees", 300, u"300"_s},
        {"half a rupee", 0.5, u"0.5"_s},
        {"five paise", 0.05, u"0.05"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is new in each round but `saved` is not, and exactly one entry is expected
        // below.
        saved.clear();
        ValueMap profile = profileOf(u"Clinic"_s);
        profile.insert(u"consultationFee"_s, c.fee);
        open(profile);
        EXPECT_EQ(field(u"consultationFee"_s)->text(), c.shown);
        save();
        EXPECT_EQ(errorText(), QString());
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved.front()[u"consultationFee"_s], c.fee);
    }
}

TEST_F(ProfileSettingsDialogTest, TheFeeFieldRefusesLettersAsTheyAreTyped)
{
    ValueMap profile = profileOf(u"Clinic"_s);
    profile.insert(u"consultationFee"_s, 250.5);
    open(profile);
    QLineEdit *fee = field(u"consultationFee"_s);
    // `false` moves the caret without selecting, so what is typed is added to 250.5 instead of
    // replacing it.
    fee->end(false);
    // A second "." is refused like the letters, because 250.5 already has one.
    for (const QString &typed : {u"abc"_s, u"e"_s, u"₹"_s, u"-"_s, u"."_s}) {
        SCOPED_TRACE(typed.toStdString());
        test::typeText(fee, typed);
        EXPECT_EQ(fee->text(), u"250.5"_s);
    }
    // One more digit is taken, since 250.50 has two decimals; it also shows that the field does
    // accept keys.
    test::typeText(fee, u"0"_s);
    EXPECT_EQ(fee->text(), u"250.50"_s);
}

TEST_F(ProfileSettingsDialogTest, RefusesEachInvalidFormWithItsTextAndWithoutSaving)
{
    // An empty `key` means that no field is at fault. The days have two texts: 7.0 and -1 fail as
    // to form, 36501 fails as to range. The 17-digit fee has no decimals, yet is refused with the
    // text on decimal places.
    const struct
    {
        const char *name;
        QString category;
        QString key;
        QString text;
        QString error;
    } cases[] = {
        {"another user signed in", u"Clinic"_s, {}, {}, kAccountChanged},
        {"empty doctor name", u"Clinic"_s, u"name"_s, u"   "_s,
         u"Enter the doctor name and business names."_s},
        {"empty business name of an office", u"Office"_s, u"businessName"_s, QString(),
         u"Enter the officer / owner name and business names."_s},
        {"empty name of a medical store", u"Medical"_s, u"name"_s, QString(),
         u"Enter the owner name and business names."_s},
        {"degree of 121", u"Clinic"_s, u"doctorDegree"_s, repeated(121),
         u"Doctor degree must be 120 characters or fewer."_s},
        {"registration number of 81", u"Clinic"_s, u"doctorRegistrationNumber"_s, repeated(81),
         u"Doctor registration number must be 80 characters or fewer."_s},
        {"days 7.0", u"Clinic"_s, u"followUpDays"_s, u"7.0"_s,
         u"Enter a non-negative whole number of follow-up days."_s},
        {"days -1", u"Clinic"_s, u"followUpDays"_s, u"-1"_s,
         u"Enter a non-negative whole number of follow-up days."_s},
        {"days 36501", u"Clinic"_s, u"followUpDays"_s, u"36501"_s,
         u"Follow-up days must be a non-negative whole number up to 36500."_s},
        {"fee blank", u"Clinic"_s, u"consultationFee"_s, QString(),
         u"Consultation fee must be a non-negative amount with up to two decimals."_s},
        {"service fee blank", u"Medical"_s, u"consultationFee"_s, u" "_s,
         u"Service fee must be a non-negative amount with up to two decimals."_s},
        {"fee with three decimals", u"Clinic"_s, u"consultationFee"_s, u"150.505"_s,
         u"Consultation fee must be a non-negative amount with up to two decimals."_s},
        {"fee beyond paise", u"Clinic"_s, u"consultationFee"_s, u"99999999999999999"_s,
         u"Consultation fee must have at most two decimal places."_s},
        {"designation of 121", u"Office"_s, u"professionalDesignation"_s, repeated(121),
         u"Designation must be 120 characters or fewer."_s},
        {"politician's template with {token}", u"Politician"_s, u"voiceAnnouncementTemplate"_s,
         u"{patient} जी, टोकन {token}"_s,
         u"विजिटर को नाम से बुलाएँ। यहाँ {token} का उपयोग नहीं होता है।"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        saved.clear();
        // False just for the case whose expected text begins so, the one without a field.
        sameSession = !c.error.startsWith(u"The account");
        ValueMap profile = profileOf(c.category);
        // Valid values for the fee and the days, so that the one text changed below is the only
        // thing to refuse.
        profile.insert(u"consultationFee"_s, 200);
        profile.insert(u"followUpDays"_s, 5);
        open(profile);
        if (c.key == u"voiceAnnouncementTemplate")
            setAnnouncement(c.text);
        else if (!c.key.isEmpty())
            field(c.key)->setText(c.text);
        // `setText` is not held back by a validator as typing is, so the wrong text does reach the
        // check behind the button.
        save();
        EXPECT_EQ(errorText(), c.error);
        EXPECT_TRUE(child<QLabel>(u"profileSettingsError"_s)->isVisible());
        // A refusal about a field has to stand beside it; one about the account just has to be in
        // view.
        if (c.key.isEmpty())
            EXPECT_TRUE(test::inView(errorLine()));
        else
            EXPECT_TRUE(test::errorBesideField(errorLine(), input(c.key)));
        EXPECT_TRUE(saved.empty());
        // After a refusal the form is as before: open, ready for another save and with the wrong
        // text kept for correction.
        EXPECT_FALSE(dialog->isSaving());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(saveButton()->isEnabled());
        if (!c.key.isEmpty() && c.key != u"voiceAnnouncementTemplate") {
            EXPECT_EQ(field(c.key)->text(), c.text);
        }
    }
}

TEST_F(ProfileSettingsDialogTest, ReportsTheFirstRefusalInTheOrderOfTheChecks)
{
    open(profileOf(u"Clinic"_s));
    // Short enough that the fee and the announcement lie below the fold when it opens.
    dialog->resize(dialog->width(), 420);
    settle();
    // Several fields are wrong at once, so each save shows which check comes first among those
    // still failing.
    field(u"name"_s)->clear();
    field(u"doctorDegree"_s)->setText(repeated(121));
    field(u"doctorRegistrationNumber"_s)->setText(repeated(81));
    field(u"followUpDays"_s)->setText(u"x"_s);
    field(u"consultationFee"_s)->clear();
    setAnnouncement(u"{patient} {unknown}"_s);

    // Each step expects the error, then applies `fix`. `followUpDays` comes twice: "x" fails as to
    // form, its fix 40000 passes that but exceeds 36500, and this shows only after the fee has
    // been corrected.
    const struct
    {
        QString key;
        QString fix;
        QString error;
    } steps[] = {
        {u"name"_s, u"Asha"_s, u"Enter the doctor name and business names."_s},
        {u"doctorDegree"_s, u"MBBS"_s, u"Doctor degree must be 120 characters or fewer."_s},
        {u"doctorRegistrationNumber"_s, u"MP-1"_s,
         u"Doctor registration number must be 80 characters or fewer."_s},
        // The days' form comes before the fee, their range after it.
        {u"followUpDays"_s, u"40000"_s, u"Enter a non-negative whole number of follow-up days."_s},
        {u"consultationFee"_s, u"100"_s,
         u"Consultation fee must be a non-negative amount with up to two decimals."_s},
        {u"followUpDays"_s, u"3"_s,
         u"Follow-up days must be a non-negative whole number up to 36500."_s},
        {u"voiceAnnouncementTemplate"_s, QString(),
         u"Use only {patient}, {token} and {doctor} placeholders."_s},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.error.toStdString());
        save();
        EXPECT_EQ(errorText(), step.error);
        // Beside the field it is about, scrolled to, with the focus there to correct it.
        EXPECT_TRUE(test::errorBesideField(errorLine(), input(step.key)));
        if (step.key == u"voiceAnnouncementTemplate")
            setAnnouncement(step.fix);
        else
            field(step.key)->setText(step.fix);
    }
    // The last fix emptied the announcement, which is allowed, so now the save goes through, once.
    save();
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ProfileSettingsDialogTest, SavesExactlyTheKeysOfTheCategoryInTheirStoredForms)
{
    // `fee` and `days` are the texts typed, `expected` the values after conversion: "150.50"
    // becomes 150.5, "07" becomes 7 and " 0 " becomes 0. For the office and the politician both
    // are typed too, but neither key may appear.
    const struct
    {
        const char *name;
        QString category;
        QString fee;
        QString days;
        ValueMap expected;
    } cases[] = {
        {"clinic with decimals",
         u"Clinic"_s,
         u"150.50"_s,
         u"7"_s,
         {{u"name"_s, u"Asha Verma"_s},
          {u"doctorDegree"_s, u"MBBS, MD"_s},
          {u"doctorRegistrationNumber"_s, u"MP-12345"_s},
          {u"businessName"_s, u"Sehat Clinic"_s},
          {u"address"_s, u"Ward 4, Sagar"_s},
          {u"upiId"_s, u"sehat@upi"_s},
          {u"consultationFee"_s, 150.5},
          {u"followUpDays"_s, 7},
          {u"voiceAnnouncementTemplate"_s, u"{patient} जी, अंदर आएँ"_s}}},
        {"clinic with a whole fee and a leading zero",
         u"Clinic"_s,
         u"200"_s,
         u"07"_s,
         {{u"name"_s, u"Asha Verma"_s},
          {u"doctorDegree"_s, u"MBBS, MD"_s},
          {u"doctorRegistrationNumber"_s, u"MP-12345"_s},
          {u"businessName"_s, u"Sehat Clinic"_s},
          {u"address"_s, u"Ward 4, Sagar"_s},
          {u"upiId"_s, u"sehat@upi"_s},
          {u"consultationFee"_s, 200},
          {u"followUpDays"_s, 7},
          {u"voiceAnnouncementTemplate"_s, u"{patient} जी, अंदर आएँ"_s}}},
        {"no category",
         QString(),
         u" 0 "_s,
         u"0"_s,
         {{u"name"_s, u"Asha Verma"_s},
          {u"doctorDegree"_s, u"MBBS, MD"_s},
          {u"doctorRegistrationNumber"_s, u"MP-12345"_s},
          {u"businessName"_s, u"Sehat Clinic"_s},
          {u"address"_s, u"Ward 4, Sagar"_s},
          {u"upiId"_s, u"sehat@upi"_s},
          {u"consultationFee"_s, 0},
          {u"followUpDays"_s, 0},
          {u"voiceAnnouncementTemplate"_s, u"{patient} जी, अंदर आएँ"_s}}},
        {"medical store",
         u"Medical"_s,
         u"99.9"_s,
         u"7"_s,
         {{u"name"_s, u"Asha Verma"_s},
          {u"businessName"_s, u"Sehat Clinic"_s},
          {u"address"_s, u"Ward 4, Sagar"_s},
          {u"upiId"_s, u"sehat@upi"_s},
          {u"consultationFee"_s, 99.9},
          {u"voiceAnnouncementTemplate"_s, u"{patient} जी, अंदर आएँ"_s}}},
        {"office",
         u"Office"_s,
         u"150"_s,
         u"7"_s,
         {{u"name"_s, u"Asha Verma"_s},
          {u"professionalDesignation"_s, u"Tehsildar"_s},
          {u"businessName"_s, u"Sehat Clinic"_s},
          {u"address"_s, u"Ward 4, Sagar"_s},
          {u"voiceAnnouncementTemplate"_s, u"{patient} जी, अंदर आएँ"_s}}},
        {"politician",
         u"Politician"_s,
         u"150"_s,
         u"7"_s,
         {{u"name"_s, u"Asha Verma"_s},
          {u"professionalDesignation"_s, u"Tehsildar"_s},
          {u"businessName"_s, u"Sehat Clinic"_s},
          {u"address"_s, u"Ward 4, Sagar"_s},
          {u"voiceAnnouncementTemplate"_s, u"{patient} जी, अंदर आएँ"_s}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        saved.clear();
        open(profileOf(c.category));
        // Every field is filled, shown or not: only the category's keys may leave the dialog.
        field(u"name"_s)->setText(u"  Asha Verma "_s);
        // Spaces around the text must be gone in the saved value, as must the line break after the
        // announcement.
        field(u"doctorDegree"_s)->setText(u" MBBS, MD "_s);
        field(u"doctorRegistrationNumber"_s)->setText(u"MP-12345 "_s);
        field(u"professionalDesignation"_s)->setText(u" Tehsildar"_s);
        field(u"upiId"_s)->setText(u" sehat@upi "_s);
        field(u"consultationFee"_s)->setText(c.fee);
        field(u"followUpDays"_s)->setText(c.days);
        setAnnouncement(u"  {patient} जी, अंदर आएँ \n"_s);
        save();
        EXPECT_EQ(errorText(), QString());
        ASSERT_EQ(saved.size(), 1u);
        // The keys count by themselves: a hidden field's key in the map could overwrite what the
        // profile holds for it.
        EXPECT_EQ(saved.front().keys(), c.expected.keys());
        EXPECT_EQ(Value(saved.front()), Value(c.expected));
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(ProfileSettingsDialogTest, AnEmptyTemplateIsSavedEmptyAndShowsNoPreview)
{
    ValueMap profile = profileOf(u"Clinic"_s);
    profile.insert(u"voiceAnnouncementTemplate"_s, u"{patient} जी"_s);
    // A blank fee would be refused, so one is stored to let the save pass.
    profile.insert(u"consultationFee"_s, 100);
    open(profile);
    EXPECT_FALSE(preview()->text().isEmpty());
    // Reset clears the text, and with it the preview, which is hidden rather than left blank.
    button(u"voiceAnnouncementReset"_s)->click();
    EXPECT_EQ(announcement()->toPlainText(), QString());
    EXPECT_EQ(preview()->text(), QString());
    EXPECT_FALSE(preview()->isVisible());
    save();
    ASSERT_EQ(saved.size(), 1u);
    // The key has to be there with an empty string; that is what can replace the announcement
    // stored before.
    EXPECT_EQ(saved.front()[u"voiceAnnouncementTemplate"], Value(QString()));
}

TEST_F(ProfileSettingsDialogTest, APlaceholderGoesInAtTheCaretOnlyWhileTheTemplateFits)
{
    open(profileOf(u"Clinic"_s));
    QPushButton *patient = button(u"voiceAnnouncementChip_patient"_s);

    // `{patient}` has 9 characters: 291 + 9 = 300 just fits.
    setAnnouncement(repeated(291));
    patient->click();
    EXPECT_EQ(announcement()->toPlainText(), repeated(291) + u"{patient}"_s);
    EXPECT_EQ(announcement()->textCursor().position(), 300);
    EXPECT_EQ(child<QLabel>(u"voiceAnnouncementTemplateCounter"_s)->text(), u"300/300"_s);

    // 295 + 9 = 304 is over the limit, so nothing goes in, not even a part of the placeholder.
    setAnnouncement(repeated(295));
    patient->click();
    EXPECT_EQ(announcement()->toPlainText(), repeated(295));

    // A selection is replaced, and the caret follows what went in.
    setAnnouncement(u"नमस्ते XX जी"_s);
    QTextCursor cursor = announcement()->textCursor();
    // The first word takes 6 UTF-16 units and the space one, so XX lies from 7 to 9. `{doctor}`
    // has 8 characters, which puts the caret at 7 + 8 = 15.
    cursor.setPosition(7);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    announcement()->setTextCursor(cursor);
    button(u"voiceAnnouncementChip_doctor"_s)->click();
    EXPECT_EQ(announcement()->toPlainText(), u"नमस्ते {doctor} जी"_s);
    EXPECT_EQ(announcement()->textCursor().position(), 15);

    // Typing stops at the limit too.
    setAnnouncement(repeated(300));
    QTest::keyClicks(announcement(), u"b"_s);
    EXPECT_EQ(announcement()->toPlainText(), repeated(300));
}

TEST_F(ProfileSettingsDialogTest, ThePreviewSpeaksTheSampleCallOfTheCategory)
{
    // How `{doctor}` is spoken depends on the category: a clinic puts डॉक्टर before the sample
    // name, an office or a politician puts जी after it. With `refused` the preview holds the
    // reason instead of the sample call.
    const struct
    {
        const char *name;
        QString category;
        QString announcement; // none: the example button fills it
        QString preview;
        bool refused;
    } cases[] = {
        {"clinic", u"Clinic"_s, u"{patient} जी, कृपया {doctor} से मिलें। टोकन {token}"_s,
         u"उदाहरण: Ramesh जी, कृपया डॉक्टर Sharma से मिलें। टोकन 12"_s, false},
        {"clinic's example", u""_s, QString(),
         u"उदाहरण: Ramesh जी, आपका टोकन नंबर 12 है। कृपया डॉक्टर Sharma से मिलने अंदर आएँ।"_s, false},
        {"office's example", u"Office"_s, QString(),
         u"उदाहरण: टोकन नंबर 12, Ramesh, कृपया Sharma जी के कार्यालय में आएँ।"_s, false},
        {"politician's example", u"Politician"_s, QString(),
         u"उदाहरण: Ramesh जी, आपको साहब ने अंदर बुलाया है।"_s, false},
        {"politician", u"Politician"_s, u"{patient} जी, आपको {doctor} ने बुलाया है।"_s,
         u"उदाहरण: Ramesh जी, आपको Sharma जी ने बुलाया है।"_s, false},
        {"politician with {token}", u"Politician"_s, u"{patient} जी, टोकन {token}"_s,
         u"विजिटर को नाम से बुलाएँ। यहाँ {token} का उपयोग नहीं होता है।"_s, true},
        {"medical store without {patient}", u"Medical"_s, u"टोकन {token}"_s,
         u"Add {patient} so each patient is called by name."_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap profile = profileOf(c.category);
        // With the fee in order, the announcement is the one thing the save below can object to.
        profile.insert(u"consultationFee"_s, 100);
        open(profile);
        // `isNull`, not `isEmpty`: a default-constructed QString is null, and here asks for the
        // example of the category.
        if (c.announcement.isNull())
            button(u"voiceAnnouncementExample"_s)->click();
        else
            setAnnouncement(c.announcement);
        EXPECT_EQ(preview()->text(), c.preview);
        EXPECT_TRUE(preview()->isVisible());
        // A refused template shows in the danger colour, any other in the secondary text's.
        preview()->ensurePolished();
        EXPECT_EQ(preview()->palette().color(QPalette::WindowText),
                  paletteColour(c.refused ? ColourRole::Danger : ColourRole::SecondaryText));
        if (c.refused) {
            // The save refuses it with the same text.
            save();
            EXPECT_EQ(errorText(), c.preview);
        }
    }
}

TEST_F(ProfileSettingsDialogTest, WhileSavingEveryControlIsDisabledAndTheDialogStays)
{
    ValueMap profile = profileOf(u"Clinic"_s);
    profile.insert(u"consultationFee"_s, 100);
    open(profile);
    // An open `Completion` keeps the save from ending until the test decides.
    saveOutcome = Completion<>();
    save();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(dialog->isSaving());
    EXPECT_EQ(saveButton()->text(), u"Saving..."_s);
    // The casts give the list one element type, which the braced range needs.
    for (QWidget *control :
         {static_cast<QWidget *>(saveButton()),
          static_cast<QWidget *>(button(u"profileSettingsCancel"_s)),
          static_cast<QWidget *>(loginButton()), static_cast<QWidget *>(field(u"name"_s)),
          static_cast<QWidget *>(field(u"followUpDays"_s)), static_cast<QWidget *>(announcement()),
          static_cast<QWidget *>(button(u"voiceAnnouncementChip_token"_s)),
          static_cast<QWidget *>(button(u"voiceAnnouncementExample"_s)),
          static_cast<QWidget *>(button(u"voiceAnnouncementReset"_s))})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();

    // Escape and a second press change nothing while the write runs.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    // `reject` is called directly as well, since a dialog can be closed without a key.
    dialog->reject();
    // `click` on a disabled button does nothing, so `saved` stays at one entry.
    saveButton()->click();
    settle();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(saved.size(), 1u);

    // A refusal of the save is shown as it stands, and the typed values stay.
    saveOutcome.fail(
        std::make_exception_ptr(StateError(u"The profile is unavailable. Please retry."_s)));
    // The saving state ends with the failure, so the wait looks for that before the error is read.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isSaving(); }));
    EXPECT_EQ(errorText(), u"The profile is unavailable. Please retry."_s);
    EXPECT_TRUE(saveButton()->isEnabled());
    EXPECT_EQ(saveButton()->text(), u"Save"_s);
    EXPECT_EQ(field(u"name"_s)->text(), u"Asha Verma"_s);

    // Any other failure gets the general text.
    saveOutcome = Completion<>();
    save();
    saveOutcome.fail(std::make_exception_ptr(std::runtime_error("disk full")));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isSaving(); }));
    EXPECT_EQ(errorText(), ProfileSettingsDialog::saveFailedText);

    // The account changing while the write ran is not reported as a success.
    saveOutcome = Completion<>();
    save();
    // Changed only after the save has begun, so the check before the write has passed and the one
    // after it must notice.
    sameSession = false;
    saveOutcome.complete();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isSaving(); }));
    EXPECT_EQ(errorText(), kAccountChanged);
    // The write itself went through, yet the dialog stays open with the error instead of ending as
    // accepted.
    EXPECT_TRUE(dialog->isVisible());

    // Idle again, Escape cancels.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(ProfileSettingsDialogTest, TheLoginSettingsGiveTheNewLoginMethodsOfTheSameAccountOnly)
{
    open(profileOf(u"Clinic"_s));
    loginButton()->click();
    settle();
    ASSERT_EQ(suggestions.size(), 1u);
    // The suggestions are the profile's contact details, not the email of the login identity.
    EXPECT_EQ(suggestions.front().first, std::optional<QString>(u"contact@sehat.in"_s));
    EXPECT_EQ(suggestions.front().second, std::optional<QString>(u"+919800000001"_s));
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_FALSE(field(u"address"_s)->isEnabled());
    // As during a save, the dialog cannot be left while the login page is open.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());

    // Another account came back from the login settings.
    AccountLoginIdentity other;
    // The uid decides: it differs from the owner's, so the returned email is dropped along with
    // it.
    other.uid = u"owner-2"_s;
    other.email = u"other@example.in"_s;
    loginOutcome.complete(other);
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    EXPECT_EQ(errorText(), kAccountChanged);
    EXPECT_EQ(dialog->identity().uid, kOwner);
    EXPECT_EQ(dialog->identity().email, std::optional<QString>(u"asha@example.in"_s));

    // The same account with a newly linked mobile.
    loginOutcome = Completion<AccountLoginIdentity>();
    loginButton()->click();
    // A copy of the current identity with just the phone added, so the uid stays the same and the
    // dialog takes it over.
    AccountLoginIdentity linked = dialog->identity();
    linked.phone = u"+919800000009"_s;
    loginOutcome.complete(linked);
    // The call count is part of the condition, since right after the click the dialog might not be
    // busy yet and the wait would end too early.
    ASSERT_TRUE(waitUntil([&] { return suggestions.size() == 2u && !dialog->isBusy(); }));
    // The account error of the round before is cleared.
    EXPECT_EQ(errorText(), QString());
    EXPECT_EQ(dialog->identity(), linked);
    EXPECT_EQ(child<QLabel>(u"loginIdentityMobile"_s)->text(), u"Mobile: +919800000009"_s);

    // A failure of the page itself.
    loginOutcome = Completion<AccountLoginIdentity>();
    loginButton()->click();
    loginOutcome.fail(std::make_exception_ptr(std::runtime_error("no page")));
    ASSERT_TRUE(waitUntil([&] { return suggestions.size() == 3u && !dialog->isBusy(); }));
    EXPECT_EQ(errorText(), ProfileSettingsDialog::loginSettingsFailedText);

    // Signed out meanwhile: the page is not even opened.
    sameSession = false;
    loginButton()->click();
    settle();
    // Still 3: the session is asked about before the callback is called, so no page opens.
    EXPECT_EQ(suggestions.size(), 3u);
    EXPECT_EQ(errorText(), kAccountChanged);
    EXPECT_FALSE(dialog->isBusy());
}

TEST_F(ProfileSettingsDialogTest, EnterWalksTheShownFieldsAndEndsOnSave)
{
    open(profileOf(u"Office"_s));
    // An office has no degree, registration, UPI, fee or days row, so Enter has to pass over those
    // inputs without stopping in a hidden one.
    const QStringList order {u"name"_s, u"professionalDesignation"_s, u"businessName"_s,
                             u"address"_s};
    for (const QString &key : order) {
        SCOPED_TRACE(key.toStdString());
        // Checked before the key goes to whatever has the focus, so a wrong stop is reported at
        // that field.
        EXPECT_EQ(QApplication::focusWidget(), field(key));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    // Return in the last line field leads to the announcement.
    EXPECT_EQ(QApplication::focusWidget(), announcement());
    // Shift+Enter starts a second line of the announcement; Enter moves on to "Save".
    QTest::keyClick(announcement(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(announcement()->toPlainText(), u"\n"_s);
    QTest::keyClick(announcement(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), saveButton());
}

TEST_F(ProfileSettingsDialogTest, Screenshots)
{
    // Nothing is compared here; the test only produces pictures. The clinic's shown fields are all
    // filled so that the picture has them in use.
    ValueMap clinic = profileOf(u"Clinic"_s);
    clinic.insert(u"doctorDegree"_s, u"MBBS, MD (Medicine)"_s);
    clinic.insert(u"doctorRegistrationNumber"_s, u"MP-12345"_s);
    clinic.insert(u"upiId"_s, u"sehat@upi"_s);
    clinic.insert(u"consultationFee"_s, 250.5);
    clinic.insert(u"followUpDays"_s, 7);
    clinic.insert(u"voiceAnnouncementTemplate"_s,
                  u"{patient} जी, आपका टोकन नंबर {token} है। कृपया {doctor} से मिलने अंदर आएँ।"_s);
    open(clinic);
    dialog->resize(dialog->width(), 1400);
    test::keepScreenshot(dialog.get(), u"profile_settings_clinic"_s);

    ValueMap office = profileOf(u"Politician"_s);
    office.insert(u"name"_s, u"Ramesh Patel"_s);
    office.insert(u"businessName"_s, u"जनसंपर्क कार्यालय, सागर"_s);
    office.insert(u"professionalDesignation"_s, u"विधायक"_s);
    office.insert(u"voiceAnnouncementTemplate"_s, u"{patient} जी, {doctor} आपको बुला रहे हैं।"_s);
    open(office);
    dialog->resize(dialog->width(), 1200);
    test::keepScreenshot(dialog.get(), u"profile_settings_politician"_s);
    // A refused template as the politician's office sees it.
    setAnnouncement(u"{patient} जी, टोकन {token}"_s);
    test::keepScreenshot(dialog.get(), u"profile_settings_politician_refused"_s);
}

} // namespace
} // namespace parvelo::profile_settings_dialog_test
