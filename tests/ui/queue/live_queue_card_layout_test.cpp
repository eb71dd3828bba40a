/*
 * Writes one current token after another into the local store while a single console stays open,
 * and checks that the card's changing content never moves or resizes a button. Each case goes
 * through showCurrent(), which stores the token and waits for the card; the test then compares the
 * place of each visible button with the first one recorded for it. The name label is checked
 * alongside: shortened with an ellipsis when long, whole in its tool tip. The queue and the window
 * must be set up before the first case, because all cases share them.
 */
#include "support/fixtures/live_queue_world.h"

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace parvelo::live_queue_card_layout_test {
namespace {

using namespace test;

const QString kLongHindiName = u"श्रीमती राधा कृष्णमूर्ति वेंकटरमण सुब्रमण्यम अय्यर "
                               u"रामचंद्रन बालसुब्रमण्यम चिदंबरम नटराजन पार्थसारथी"_s;
// Markup in a name is a name, never formatting.
const QString kLongEnglishName = u"Venkataramanan <b>Subramaniam</b> Krishnamurthy Iyer "
                                 u"Ramachandran Balasubramanian"_s;

/// The current token's document, from the fields that change what the card shows.
struct CardCase
{
    const char *name;
    QString customerName;
    // Inserted after the base token's own fields, so a case lists just what differs. A field that
    // showCurrent() doesn't compare isn't waited for.
    ValueMap fields;
};

/// What a tool tip shows: rich text read as a page, plain text as it stands.
QString shownTip(const QString &tip)
{
    // An escaped name such as "&lt;b&gt;" is decoded here back to "<b>". If the tip held the raw
    // markup, the page would swallow the tags and the text would no longer equal the customer's
    // name.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument page;
    page.setHtml(tip);
    return page.toPlainText();
}

/// Where `button` sits in its window, readable in a failure.
std::string placeOf(const QWidget *button)
{
    // Window coordinates keep the result independent of where the window lies on the screen. The
    // size is part of the string, so a button that keeps its corner but grows also counts as
    // moved, e.g. "12,340 96x32" against "12,340 110x32".
    const QPoint at = button->mapTo(button->window(), QPoint(0, 0));
    return u"%1,%2 %3x%4"_s.arg(at.x())
        .arg(at.y())
        .arg(button->width())
        .arg(button->height())
        .toStdString();
}

class LiveQueueCardLayoutTest : public LiveQueueWorld
{
protected:
    /// Makes token 1 the current one with `entry`'s fields, and waits until the card shows it.
    void showCurrent(const CardCase &entry)
    {
        ValueMap token = LiveQueueWorld::token(1, entry.customerName).map();
        for (const auto &[key, value] : entry.fields)
            token.insert(key, value);
        const Value written(token);
        write(TokenSchema::path(queueId, 1), written);
        // The card may still show the previous case, so visibility alone proves nothing; each
        // field that the cases vary has to match what was written.
        ASSERT_TRUE(waitUntil([&] {
            const TokenDocument &shown = card()->values().token;
            return card()->isVisibleTo(console) && shown.customerName() == written[u"customerName"]
                && shown.customerPhone() == written[u"customerPhone"]
                && shown.paymentStatus() == written[u"paymentStatus"].text()
                && shown.isVip() == written[u"isVip"].isTrue()
                && shown.isEmergency() == written[u"isEmergency"].isTrue()
                && shown.isFollowUp() == written[u"isFollowUp"].isTrue()
                && shown.customerUid() == written[u"customerUid"];
        }));
        settle();
    }
};

TEST_F(LiveQueueCardLayoutTest, TheActionButtonsKeepTheirPlaceWhateverTheCardShows)
{
    // Order matters: the last case repeats the first, which checks that the layout comes back
    // after long names and flags.
    const CardCase cases[] = {
        {"short Hindi name, paid, with a phone", u"रमेश"_s, {{u"paymentStatus"_s, u"paid"_s}}},
        {"short English name, without a phone",
         u"Ravi"_s,
         {{u"customerPhone"_s, u""_s}, {u"paymentStatus"_s, u"paid"_s}}},
        {"VIP", u"सीता"_s, {{u"isVip"_s, true}}},
        {"emergency", u"गीता"_s, {{u"isEmergency"_s, true}}},
        {"unpaid", u"मीना"_s, {{u"paymentStatus"_s, u"unpaid"_s}}},
        {"free follow-up", u"Asha"_s, {{u"isFollowUp"_s, true}}},
        {"very long Hindi name, VIP, with a phone", kLongHindiName, {{u"isVip"_s, true}}},
        {"very long English name, unpaid, without a phone",
         kLongEnglishName,
         {{u"customerPhone"_s, u""_s}, {u"paymentStatus"_s, u"unpaid"_s}}},
        {"very long Hindi name, emergency, without a phone",
         kLongHindiName,
         {{u"customerPhone"_s, u""_s}, {u"isEmergency"_s, true}}},
        {"booked in the patient's app", u"Ravi"_s, {{u"customerUid"_s, u"patient-7"_s}}},
        {"short name again", u"रमेश"_s, {{u"paymentStatus"_s, u"paid"_s}}},
    };
    putQueue({{u"totalIssued"_s, 2}, {u"currentToken"_s, 1}, {u"transitionRevision"_s, 1}});
    putToken(2, u"सुरेश"_s);
    openAsOwner(u"Clinic"_s);
    const QSize windowSize = gate->size();

    // Where each button sat the first time it was shown, in the window's coordinates.
    std::map<QString, std::string> placed;
    const QString buttons[] = {
        u"currentTokenCall"_s,         u"currentTokenWhatsApp"_s,  u"currentTokenEditDetails"_s,
        u"currentTokenPrescription"_s, u"currentTokenTestOrder"_s, u"customerAppClaimStandIn"_s,
        u"currentTokenPayments"_s,     u"currentTokenSkip"_s,      u"currentTokenRecall"_s,
        u"currentTokenNext"_s,         u"liveQueuePauseResume"_s,  u"liveQueueWalkIn"_s,
    };
    for (const CardCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        showCurrent(entry);
        // Places are comparable only while the window keeps its size, so a resize ends the test.
        ASSERT_EQ(gate->size(), windowSize);
        for (const QString &name : buttons) {
            SCOPED_TRACE(name.toStdString());
            QPushButton *shown = button(name);
            ASSERT_TRUE(shown);
            // A hidden button has no place to compare, but it must still exist.
            if (!shown->isVisibleTo(console))
                continue;
            const std::string at = placeOf(shown);
            // emplace() leaves an existing entry alone, so later cases are measured against the
            // first place seen, not the previous one.
            const auto [first, isFirst] = placed.emplace(name, at);
            if (!isFirst) {
                EXPECT_EQ(at, first->second);
            }
        }
        auto *shownName = part<QLabel>(u"currentTokenName"_s);
        const std::string whole = entry.customerName.toStdString();
        EXPECT_EQ(shownTip(shownName->toolTip()).toStdString(), whole);
        // The limit counts UTF-16 units. The short names have at most five and must appear whole;
        // both long constants exceed 40.
        if (entry.customerName.size() > 40) {
            EXPECT_NE(shownName->text().toStdString(), whole);
            EXPECT_TRUE(shownName->text().endsWith(u'…')) << shownName->text().toStdString();
        } else {
            EXPECT_EQ(shownName->text().toStdString(), whole);
        }
    }
    // The buttons every token shows were all seen.
    EXPECT_EQ(placed.count(u"currentTokenNext"_s), 1u);
    // Without these counts, a button hidden in every case would be skipped each time and pass
    // unnoticed.
    EXPECT_EQ(placed.count(u"liveQueueWalkIn"_s), 1u);
}

} // namespace
} // namespace parvelo::live_queue_card_layout_test
