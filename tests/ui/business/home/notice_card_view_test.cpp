/*
 * Checks the card that shows the administrator's main ad document on the business home. The view
 * follows the stored document, so a test writes it, waits until the view's card equals the one
 * SettingsSchema::noticeCard parses from the same value, and then looks at the child widgets.
 * Button clicks end in the fake link opener and picture loads in the fake HTTP client, whose
 * records show which addresses were let through.
 */
#include "ui/business/home/notice_card_view.h"

#include "models/business/settings_schema.h"
#include "support/fixtures/business_home_world.h"

#include <QBuffer>
#include <QImage>
#include <QPushButton>

namespace parvelo::notice_card_view_test {
namespace {

using namespace test;

const QString picture = u"https://cdn.example.org/notice.png"_s;

// The picture is 8 by 4, a size that a test can recognise once the bytes are decoded again.
QByteArray pngBytes()
{
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class NoticeCardViewTest : public BusinessHomeWorld
{
public:
    NoticeCardView *openCard()
    {
        view = std::make_unique<NoticeCardView>(notices(), urls, http);
        view->resize(400, 400);
        return view.get();
    }

    /// Waits until the view has taken in the document written last.
    bool caughtUp(const std::optional<NoticeCard> &expected)
    {
        // A change reaches the view some time after the write, hence the wait. When the expected
        // card equals the one already held, as for two cases in a row without a card, the wait
        // ends at once and settle() alone gives the change time to arrive.
        const bool done = waitUntil([&] { return view->card() == expected; });
        settle();
        return done;
    }

    bool shows(const char *name) const
    {
        // isHidden looks at the widget's own state, while isVisible would also need its parents to
        // be on screen.
        auto *widget = view->findChild<QWidget *>(QString::fromUtf8(name));
        return widget && !widget->isHidden();
    }

    void TearDown() override
    {
        // The view goes first, as it works with the client, links and HTTP fake that belong to the
        // base fixture.
        view.reset();
        BusinessHomeWorld::TearDown();
    }

    std::unique_ptr<NoticeCardView> view;
};

// Filled by position, so the order of the fields matters. The flag shown is for the whole card,
// and those after it are for its separate parts.
struct CardCase
{
    const char *name;
    std::optional<Value> document;
    bool shown;
    bool image;
    bool title;
    bool description;
    bool action;
    bool video;
};

TEST_F(NoticeCardViewTest, ShowsWhatTheMainAdDocumentPublishes)
{
    // A document with every part; the cases that follow replace one field of it through with().
    const Value full = fields({{u"isActive"_s, true},
                               {u"imageUrl"_s, picture},
                               {u"title"_s, u"नया अपडेट"_s},
                               {u"description"_s, u"Reports are faster now."_s},
                               {u"actionLink"_s, u"https://parvelo.app/news"_s},
                               {u"youtubeLink"_s, u"https://youtu.be/abc"_s}});
    // isActive must be a real true: the text "true" hides the card. An active document with
    // nothing else still gives a card, only without parts. A title of 42 is left out because it is
    // not text, while the description beside it still shows and carries the button.
    const CardCase cases[] = {
        {"missing", std::nullopt, false, false, false, false, false, false},
        {"inactive", with(full, {{u"isActive"_s, false}}), false, false, false, false, false,
         false},
        {"activeAsText", with(full, {{u"isActive"_s, u"true"_s}}), false, false, false, false,
         false, false},
        {"everything", full, true, true, true, true, true, true},
        // The buttons belong to the text block: without title or description only the picture.
        {"pictureOnly",
         fields({{u"isActive"_s, true},
                 {u"imageUrl"_s, picture},
                 {u"actionLink"_s, u"https://parvelo.app/news"_s}}),
         true, true, false, false, false, false},
        {"emptyCard", fields({{u"isActive"_s, true}}), true, false, false, false, false, false},
        {"titleAndVideo",
         fields({{u"isActive"_s, true},
                 {u"title"_s, u"Watch this"_s},
                 {u"youtubeLink"_s, u"https://youtu.be/abc"_s}}),
         true, false, true, false, false, true},
        {"titleNotAText",
         fields({{u"isActive"_s, true},
                 {u"title"_s, 42},
                 {u"description"_s, u"Only this"_s},
                 {u"actionLink"_s, u"https://parvelo.app"_s}}),
         true, false, false, true, true, false},
    };
    openCard();
    for (const CardCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.document)
            write(SettingsSchema::mainAdPath, *c.document);
        else
            remove(SettingsSchema::mainAdPath);
        // Parsed separately from the view and then compared with the table, so the parser and the
        // view are both checked by each case.
        const std::optional<NoticeCard> expected = SettingsSchema::noticeCard(c.document);
        ASSERT_TRUE(caughtUp(expected));
        EXPECT_EQ(expected.has_value(), c.shown);
        // Without a card the view hides itself as a whole, not just its parts.
        EXPECT_EQ(!view->isHidden(), c.shown);
        EXPECT_EQ(shows("noticeCardImage"), c.image);
        EXPECT_EQ(shows("noticeCardTitle"), c.title);
        EXPECT_EQ(shows("noticeCardDescription"), c.description);
        EXPECT_EQ(shows("noticeCardAction"), c.action);
        EXPECT_EQ(shows("noticeCardVideo"), c.video);
        if (c.action) {
            EXPECT_EQ(view->findChild<QPushButton *>(u"noticeCardAction"_s)->text(),
                      u"Click Here"_s);
        }
        if (c.video) {
            EXPECT_EQ(view->findChild<QPushButton *>(u"noticeCardVideo"_s)->text(),
                      u"Watch Video"_s);
        }
    }
}

TEST_F(NoticeCardViewTest, ButtonsOpenOnlyWebAddressesWithAHost)
{
    struct LinkCase
    {
        const char *link;
        bool opens;
    };
    const LinkCase cases[] = {
        {"https://parvelo.app/news?id=7", true},
        {"  http://example.org/x  ", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https://bank.example@evil.example/", false},
        {"www.example.org", false},
    };
    openCard();
    // Both buttons get the same link, so the rule is checked for each of them.
    for (const char *button : {"noticeCardAction", "noticeCardVideo"}) {
        for (const LinkCase &c : cases) {
            SCOPED_TRACE(std::string(button) + " " + c.link);
            const QString link = QString::fromUtf8(c.link);
            // The title is needed: without a title or description the card has no buttons to
            // click.
            const Value document = fields({{u"isActive"_s, true},
                                           {u"title"_s, u"Notice"_s},
                                           {u"actionLink"_s, link},
                                           {u"youtubeLink"_s, link}});
            write(SettingsSchema::mainAdPath, document);
            ASSERT_TRUE(caughtUp(SettingsSchema::noticeCard(document)));
            // The record grows over the whole test, so each case compares with the count just
            // before its click.
            const std::size_t before = urls.requested().size();
            view->findChild<QPushButton *>(QString::fromUtf8(button))->click();
            settle();
            ASSERT_EQ(urls.requested().size(), before + (c.opens ? 1 : 0));
            if (c.opens) {
                EXPECT_EQ(urls.requested().back(), QUrl(link.trimmed()));
            }
        }
    }
}

TEST_F(NoticeCardViewTest, ThePictureComesFromTheWebAndNothingElseIsFetched)
{
    // Set before the card opens, so the reply is ready when the picture is asked for.
    http.setReply(QUrl(picture), 200, pngBytes());
    openCard();
    const Value document = fields({{u"isActive"_s, true}, {u"imageUrl"_s, picture}});
    write(SettingsSchema::mainAdPath, document);
    ASSERT_TRUE(caughtUp(SettingsSchema::noticeCard(document)));
    ASSERT_TRUE(waitUntil([&] { return !view->image().isNull(); }));
    EXPECT_EQ(view->image().size(), QSize(8, 4));
    // The picture area is 150 high although the picture itself is only 4, so its height does not
    // come from the image.
    EXPECT_EQ(view->findChild<QWidget *>(u"noticeCardImage"_s)->height(), 150);

    // A local file or a script address is never asked for; the card keeps its place.
    for (const QString &address : {u"file:///home/user/secret.png"_s, u"javascript:x"_s}) {
        SCOPED_TRACE(address.toStdString());
        const Value local = fields({{u"isActive"_s, true}, {u"imageUrl"_s, address}});
        write(SettingsSchema::mainAdPath, local);
        ASSERT_TRUE(caughtUp(SettingsSchema::noticeCard(local)));
        EXPECT_TRUE(shows("noticeCardImage"));
    }
    // Compares the complete record: the web picture was asked for exactly once, and neither
    // refused address reached the client.
    EXPECT_EQ(http.requested(), std::vector<QUrl>({QUrl(picture)}));
}

} // namespace
} // namespace parvelo::notice_card_view_test
