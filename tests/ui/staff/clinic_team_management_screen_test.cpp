// The clinic team hub: its four cards, and which page each opens with which business id.

#include "ui/staff/clinic_team_management_screen.h"

#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/navigator.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::clinic_team_management_screen_test {
namespace {

/// A page that names what opened it.
QWidget *namedPage(const QString &name)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    return page;
}

class ClinicTeamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        navigator = std::make_unique<Navigator>();
        navigator->resize(640, 720);
        ClinicTeamPages pages;
        // The staff page takes no business id, so a counter records that its builder ran.
        pages.staff = [this] {
            ++staffOpened;
            return namedPage(u"staff"_s);
        };
        // The object name carries the id, so the current page tells both which builder ran and
        // what it was given, for example "medical:clinic-7".
        pages.medical = [](const QString &id) { return namedPage(u"medical:"_s + id); };
        pages.testCounter = [](const QString &id) { return namedPage(u"testCounter:"_s + id); };
        pages.pathology = [](const QString &id) { return namedPage(u"pathology:"_s + id); };
        // Home lies below the hub, which gives the hub's Back button a page to return to and makes
        // the depth 2 before a card is opened.
        navigator->push(namedPage(u"home"_s));
        hub = new ClinicTeamManagementScreen(u"clinic-7"_s, std::move(pages));
        navigator->push(hub);
        navigator->show();
    }

    void TearDown() override
    {
        // Widgets queued with deleteLater() outlive the navigator until the flush, which removes
        // them before the next test starts.
        navigator.reset();
        flushDeferredDeletes();
    }

    std::unique_ptr<Navigator> navigator;
    ClinicTeamManagementScreen *hub = nullptr;
    int staffOpened = 0;
};

/// Whether the card shows `sign` as its leading picture.
bool showsSign(const HomeActionCard *card, Sign sign)
{
    // Draws the expected picture with the text colour at size 32 and compares pixels. A card that
    // used another colour or size would match no sign, even with the right shape.
    const QImage expected = signPixmap(sign, paletteColour(ColourRole::Text), 32).toImage();
    // A card has text labels as well; their pixmap is null and they are skipped.
    for (const QLabel *label : card->findChildren<QLabel *>())
        if (!label->pixmap().isNull() && label->pixmap().toImage() == expected)
            return true;
    return false;
}

TEST_F(ClinicTeamTest, ShowsTheFourCardsInOrder)
{
    EXPECT_EQ(hub->findChild<QLabel *>(u"clinicTeamTitle"_s)->text(),
              u"Staff, Medical & Pathology"_s);
    struct Expected
    {
        QString title;
        QString description;
        Sign sign;
    };
    const std::vector<Expected> expected = {
        {u"Staff"_s, u"Manage reception and queue permissions."_s, Sign::People},
        {u"Medical"_s, u"Share prescriptions, prepare bills and manage medicine suggestions."_s,
         Sign::Pharmacy},
        {u"टेस्ट और काउंटर की अनुमति"_s, u"क्लिनिक के टेस्ट, कीमतें और स्टाफ की टेस्ट-काउंटर अनुमति।"_s,
         Sign::Microscope},
        {u"पैथोलॉजी जोड़ें"_s, u"मोबाइल नंबर जोड़ें। नए टेस्ट-पर्चे सभी जुड़ी पैथोलॉजी को दिखेंगे।"_s, Sign::Flask},
    };
    // Fatal on a mismatch, because the loop uses the expected index on the hub's cards.
    ASSERT_EQ(hub->cards().size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].title.toStdString());
        const HomeActionCard *card = hub->cards()[index];
        EXPECT_EQ(card->title(), expected[index].title);
        EXPECT_EQ(card->subtitle(), expected[index].description);
        EXPECT_TRUE(showsSign(card, expected[index].sign));
    }
    test::keepScreenshot(navigator.get(), u"clinic_team_hub"_s);
}

TEST_F(ClinicTeamTest, StaffOpensTheOwnersPageAndTheOthersTakeTheBusinessId)
{
    struct Case
    {
        std::size_t card;
        QString page;
    };
    // The number is the card's position, so this test depends on the same order as the one above.
    for (const Case &step :
         {Case {0, u"staff"_s}, Case {1, u"medical:clinic-7"_s},
          Case {2, u"testCounter:clinic-7"_s}, Case {3, u"pathology:clinic-7"_s}}) {
        SCOPED_TRACE(step.page.toStdString());
        hub->cards()[step.card]->click();
        EXPECT_EQ(navigator->currentPage()->objectName(), step.page);
        // Home, hub and the opened page make three; a page that replaced the hub would leave two.
        EXPECT_EQ(navigator->depth(), 3);
        // Back returns to the hub.
        navigator->pop();
        // Compares the pointer, so the hub must be the same object and not a rebuilt one. The next
        // round clicks its cards again.
        EXPECT_EQ(navigator->currentPage(), hub);
    }
    // One click, one build: a page built ahead of the click or built twice would raise the count.
    EXPECT_EQ(staffOpened, 1);

    hub->findChild<QPushButton *>(u"clinicTeamBack"_s)->click();
    EXPECT_EQ(navigator->currentPage()->objectName(), u"home"_s);
}

} // namespace
} // namespace parvelo::clinic_team_management_screen_test
