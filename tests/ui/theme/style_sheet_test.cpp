/*
 * Checks the application style sheet both as text, for syntax, balanced braces and known property
 * names, and as drawn, through widget palettes and grabbed pixels. The drawing tests build a small
 * window, give its widgets looks through setters such as setButtonLook() and setSurface(), show
 * it, call settle() and compare what they read with paletteColour(). They leave the application's
 * sheet alone and use the one in force, so the parsing test, which replaces that sheet twice, puts
 * the plain one back after each half.
 */
#include "ui/theme/look.h"
#include "ui/theme/style_sheet.h"

#include "support/async/wait_until.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::style_sheet_test {
namespace {

/// Every message about a style sheet that Qt prints while it lives.
class MessageCatcher
{
public:
    // The handler is global to the process, so the one in force is kept and put back by the
    // destructor. Catchers that overlap must end in reverse order of creation, or a finished one's
    // handler is reinstalled.
    MessageCatcher() { _previous = qInstallMessageHandler(&MessageCatcher::take); }
    ~MessageCatcher() { qInstallMessageHandler(_previous); }
    // A copy would restore the saved handler a second time when it is destroyed.
    MessageCatcher(const MessageCatcher &) = delete;
    MessageCatcher &operator=(const MessageCatcher &) = delete;

    // The list is static because Qt takes a plain function as handler, with no object to store
    // into. It is therefore shared by all catchers and outlives them, so a test must clear it
    // before it provokes messages of its own.
    static QStringList &messages()
    {
        static QStringList caught;
        return caught;
    }

private:
    // Messages that match none of the words are dropped, not passed to the previous handler. Qt's
    // "Could not parse application stylesheet" matches on both "stylesheet" and "parse"; the
    // comparison ignores case.
    static void take(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        // The offscreen platform has its own complaints, about windows rather than sheets.
        if (message.contains(u"stylesheet"_s, Qt::CaseInsensitive)
            || message.contains(u"style sheet"_s, Qt::CaseInsensitive)
            || message.contains(u"parse"_s, Qt::CaseInsensitive))
            messages().append(message);
    }
    QtMessageHandler _previous = nullptr;
};

/// One widget of every look, in a shown window, so that the sheet's every rule is matched.
std::unique_ptr<QWidget> everyLook()
{
    // The returned pointer owns the whole tree: the layout belongs to the window, and adding a
    // widget to the layout makes it the window's child, so the bare new expressions below need no
    // delete.
    auto window = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(window.get());
    // Hands the widget back so that it can be created, placed and given its look in one
    // expression.
    const auto add = [column](QWidget *widget) {
        column->addWidget(widget);
        return widget;
    };
    for (ButtonLook look :
         {ButtonLook::Primary, ButtonLook::Outlined, ButtonLook::Link, ButtonLook::Tile,
          ButtonLook::Chip, ButtonLook::Segment, ButtonLook::MessageAction}) {
        // Each of the seven looks appears unchosen and chosen, which makes fourteen buttons,
        // because the chosen state can have rules of its own.
        for (bool chosen : {false, true}) {
            QWidget *button = add(new QPushButton(u"Button"_s));
            setButtonLook(button, look, ColourRole::MenuBooking);
            setChosen(button, chosen);
        }
    }
    for (SurfaceLook look :
         {SurfaceLook::Page, SurfaceLook::Card, SurfaceLook::AccentBar, SurfaceLook::SegmentTrack})
        setSurface(add(new QWidget), look);
    for (SurfaceLook look : {SurfaceLook::FaintWash, SurfaceLook::OutlinedBox})
        setAccentedSurface(add(new QWidget), look, ColourRole::MenuBooking);
    // Bands, boxes and pills, and the buttons on the band.
    for (SurfaceLook look :
         {SurfaceLook::HeaderBand, SurfaceLook::RoundBadge, SurfaceLook::FramedBox,
          SurfaceLook::OutlinedPill, SurfaceLook::TintedPage})
        setSurface(add(new QWidget), look);
    for (ButtonLook look :
         {ButtonLook::OutlinedOnAccent, ButtonLook::IconOnAccent, ButtonLook::Circle})
        setButtonLook(add(new QPushButton(u"Button"_s)), look);
    // A valid and an invalid one of each of three widget kinds, six in all. The push button is
    // among them because a field look can also be put on a button.
    for (bool invalid : {false, true}) {
        setFieldLook(add(new QLineEdit), invalid);
        setFieldLook(add(new QComboBox), invalid);
        setFieldLook(add(new QPushButton(u"Pick"_s)), invalid);
    }
    setPasswordLook(add(new QLineEdit));
    setCheckBoxLook(add(new QCheckBox(u"Check"_s)));
    setBusyOnAccentLook(add(new QProgressBar));
    setTone(add(new QLabel(u"Text"_s)), ColourRole::Danger);
    // Appended looks.
    setButtonLook(add(new QPushButton(u"Icon"_s)), ButtonLook::BareIcon);
    setSurface(add(new QFrame), SurfaceLook::FramedPanel);
    // One widget carries both a field look and a tone, so that rules for the two together are
    // matched as well.
    QWidget *fixed = add(new QLineEdit);
    setFieldLook(fixed);
    setTone(fixed, ColourRole::MutedText);
    setButtonLook(add(new QPushButton), ButtonLook::Round, ColourRole::QueueActive);
    setSurface(add(new QLabel(u"Band"_s)), SurfaceLook::WarmBand);
    for (FilledLabelLook look : {FilledLabelLook::Tag, FilledLabelLook::Figure})
        setFilledLabelLook(add(new QLabel(u"7"_s)), look, ColourRole::QueueVip);
    return window;
}

// Passes in two halves: the real sheet must leave the catcher empty, then a deliberately broken
// one must not. Without the second half, an empty list could just mean that the catcher recognises
// nothing.
TEST(ApplicationStyleSheetTest, TheSheetParsesWithoutAWarning)
{
    // Qt drops a rule it cannot read and says so only on its message channel.
    MessageCatcher catcher;
    MessageCatcher::messages().clear();
    // The added newline makes the string differ from the plain sheet without touching a rule.
    qApp->setStyleSheet(applicationStyleSheet() + u"\n"_s);
    const std::unique_ptr<QWidget> window = everyLook();
    window->show();
    settle();
    // Rendering into a pixmap makes the widgets draw themselves with the sheet's rules, beyond
    // merely being polished.
    window->grab();
    // Restored before the check, while the window still exists, so complaints from restyling it
    // with the plain sheet count too.
    qApp->setStyleSheet(applicationStyleSheet());
    EXPECT_TRUE(MessageCatcher::messages().isEmpty())
        << MessageCatcher::messages().join(u'\n').toStdString();

    // The catcher does see a broken sheet.
    MessageCatcher::messages().clear();
    // The rule is never closed, which leaves the end of the sheet unreadable.
    qApp->setStyleSheet(applicationStyleSheet() + u"QLabel { color: red"_s);
    const std::unique_ptr<QWidget> again = everyLook();
    again->show();
    settle();
    qApp->setStyleSheet(applicationStyleSheet());
    EXPECT_FALSE(MessageCatcher::messages().isEmpty());
}

// Takes the sheet apart as text and looks up each property name in a fixed list. Values are not
// checked. A property new to the sheet fails here until it is added to the list, which should
// happen only once Qt is known to support it on the widget concerned.
TEST(ApplicationStyleSheetTest, EveryPropertyIsOneQtKnows)
{
    // A misspelt property parses without a word and is ignored.
    static const QSet<QString> known {
        u"background"_s,
        u"background-color"_s,
        u"border"_s,
        u"border-color"_s,
        u"border-radius"_s,
        u"border-top"_s,
        u"border-bottom"_s,
        u"border-bottom-left-radius"_s,
        u"border-bottom-right-radius"_s,
        u"border-top-left-radius"_s,
        u"border-top-right-radius"_s,
        u"border-width"_s,
        u"border-style"_s,
        u"color"_s,
        u"padding"_s,
        u"padding-left"_s,
        u"padding-right"_s,
        u"padding-top"_s,
        u"padding-bottom"_s,
        u"margin"_s,
        u"font-weight"_s,
        u"font-size"_s,
        u"text-align"_s,
        u"width"_s,
        u"height"_s,
        u"min-width"_s,
        u"min-height"_s,
        u"image"_s,
        u"combobox-popup"_s,
        u"lineedit-password-character"_s,
        u"selection-background-color"_s,
        u"selection-color"_s,
        u"max-width"_s,
        u"max-height"_s,
    };
    const QString sheet = applicationStyleSheet();
    // Captures what stands between an opening brace and the next closing one. From "QLabel {
    // color: red; margin: 0; }" it takes " color: red; margin: 0; ", which splits into "color:
    // red", "margin: 0" and a lone blank.
    static const QRegularExpression block(u"\\{([^}]*)\\}"_s);
    int declarations = 0;
    for (const QRegularExpressionMatch &match : block.globalMatch(sheet)) {
        for (const QString &declaration : match.captured(1).split(u';', Qt::SkipEmptyParts)) {
            // The name ends at the first colon, so later colons, as in a resource path, do no
            // harm.
            const QString name = declaration.section(u':', 0, 0).trimmed();
            // SkipEmptyParts drops only parts of zero length; the blank after a block's last
            // semicolon survives the split and is dropped here.
            if (name.isEmpty())
                continue;
            ++declarations;
            EXPECT_TRUE(known.contains(name)) << name.toStdString();
        }
    }
    // Guards against a pass with nothing examined, as would happen if the sheet were empty or the
    // expression stopped matching.
    EXPECT_GT(declarations, 0);
    EXPECT_EQ(sheet.count(u'{'), sheet.count(u'}'));
}

// Renders the widget afresh on each call, so it shows the present state without waiting for a
// repaint. The point is taken in image pixels, which equal widget coordinates at a device pixel
// ratio of 1.
QColor pixel(QWidget *widget, QPoint at)
{
    return widget->grab().toImage().pixelColor(at);
}

// There is no settle() between a change of look and the reads after it: the setters themselves
// must restyle a widget that is already shown.
TEST(ApplicationStyleSheetTest, ALookChangedOnAShownWidgetShowsAtOnce)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *label = new QLabel(u"Text"_s);
    column->addWidget(label);
    auto *button = new QPushButton(u"Go"_s);
    button->setMinimumSize(80, 30);
    column->addWidget(button);
    setTone(label, ColourRole::Danger);
    setButtonLook(button, ButtonLook::Chip, ColourRole::MenuBooking);
    window.show();
    settle();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), paletteColour(ColourRole::Danger));
    // Centred across but only three pixels down, to stay inside the button and above its caption,
    // whose glyphs would disturb the comparison.
    const QPoint middle(button->width() / 2, 3);
    const QColor plain = pixel(button, middle);

    setTone(label, ColourRole::MutedText);
    setChosen(button, true);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), paletteColour(ColourRole::MutedText));
    EXPECT_NE(pixel(button, middle), plain);

    clearTone(label);
    setChosen(button, false);
    // Compared with the window's own colour rather than a named role, since a label without a tone
    // should look like its surroundings.
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              window.palette().color(QPalette::WindowText));
    // Going back must give exactly the first colour, so nothing of the chosen state may linger.
    EXPECT_EQ(pixel(button, middle), plain);
}

struct RingCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    ButtonLook look;
};

class FocusRingTest : public ::testing::TestWithParam<RingCase>
{ };

TEST_P(FocusRingTest, TheFocusedButtonIsRinged)
{
    // A sheet that draws a button's frame drops the native focus mark.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *first = new QPushButton(u"First"_s);
    auto *second = new QPushButton(u"Second"_s);
    for (QPushButton *button : {first, second}) {
        button->setMinimumSize(120, 36);
        setButtonLook(button, GetParam().look, ColourRole::Accent);
        column->addWidget(button);
    }
    // One button stays unchosen and the other is chosen, so the ring is checked against both
    // states' frames.
    setChosen(second, true);
    window.show();
    settle();
    // The middle of the topmost row, clear of rounded corners. Both buttons fill the same column,
    // so the first one's width serves for both.
    const QPoint edge(first->width() / 2, 0);
    const QColor ring = paletteColour(ColourRole::FocusRing);
    for (QPushButton *button : {first, second}) {
        SCOPED_TRACE(button->text().toStdString());
        button->setFocus(Qt::TabFocusReason);
        settle();
        // rgb() leaves out alpha and the way a QColor stores its value, so the colours alone are
        // compared.
        EXPECT_EQ(pixel(button, edge).rgb(), ring.rgb());
        // Taking the focus away must remove the ring; otherwise a look whose edge always had that
        // colour would pass.
        window.setFocus();
        settle();
        EXPECT_NE(pixel(button, edge).rgb(), ring.rgb());
    }
}

TEST(ApplicationStyleSheetTest, AButtonOnTheBandIsRingedInTheBadgeColour)
{
    // The accent band would swallow the usual ring, so these take the badge's colour.
    const struct
    {
        // Used only for the failure trace, so unlike RingCase's name it may contain spaces.
        const char *name;
        ButtonLook look;
        QSize size;
    } cases[] = {
        {"outlined on accent", ButtonLook::OutlinedOnAccent, QSize(120, 36)},
        {"icon on accent", ButtonLook::IconOnAccent, QSize(120, 36)},
        {"circle", ButtonLook::Circle, QSize(80, 80)},
    };
    const QColor badge = paletteColour(ColourRole::Badge);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *button = new QPushButton;
        button->setFixedSize(c.size);
        setButtonLook(button, c.look);
        column->addWidget(button);
        column->addWidget(new QPushButton(u"Elsewhere"_s));
        window.show();
        settle();
        // One row below the top edge, where the ring test above reads row 0. A button 120 wide is
        // read at (60, 1).
        const QPoint edge(button->width() / 2, 1);
        button->setFocus(Qt::TabFocusReason);
        settle();
        EXPECT_EQ(pixel(button, edge).rgb(), badge.rgb());
        window.setFocus();
        settle();
        EXPECT_NE(pixel(button, edge).rgb(), badge.rgb());
    }
}

// A look gets the ring test only by being listed here; those ringed in the badge's colour have
// their own test above. The last argument names each case, giving for example
// "Looks/FocusRingTest.TheFocusedButtonIsRinged/primary".
INSTANTIATE_TEST_SUITE_P(Looks, FocusRingTest,
                         ::testing::Values(RingCase {"primary", ButtonLook::Primary},
                                           RingCase {"outlined", ButtonLook::Outlined},
                                           RingCase {"link", ButtonLook::Link},
                                           RingCase {"tile", ButtonLook::Tile},
                                           RingCase {"chip", ButtonLook::Chip},
                                           RingCase {"segment", ButtonLook::Segment},
                                           RingCase {"bareIcon", ButtonLook::BareIcon},
                                           RingCase {"round", ButtonLook::Round}),
                         [](const auto &ring) { return std::string(ring.param.name); });

TEST(ApplicationStyleSheetTest, AFramedPanelIsWhiteInsideItsOutline)
{
    QWidget window;
    // The selector ties the black to the window by its object name. A bare declaration would reach
    // the child panel too and interfere with the look under test.
    window.setStyleSheet(u"QWidget#page { background: black; }"_s);
    window.setObjectName(u"page"_s);
    auto *column = new QVBoxLayout(&window);
    auto *box = new QFrame;
    box->setMinimumSize(120, 60);
    setSurface(box, SurfaceLook::FramedPanel);
    column->addWidget(box);
    window.show();
    settle();
    const QImage image = box->grab().toImage();
    EXPECT_EQ(image.pixelColor(box->width() / 2, 0).rgb(),
              paletteColour(ColourRole::Outline).rgb());
    EXPECT_EQ(image.pixelColor(box->width() / 2, box->height() / 2).rgb(),
              paletteColour(ColourRole::Surface).rgb());
}

TEST(ApplicationStyleSheetTest, AFieldInTheMutedToneGreysLikeAnyFieldWhenDisabled)
{
    // A field's own text colour outweighs a plain tone.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *plain = new QLineEdit(u"Plain"_s);
    auto *fixed = new QLineEdit(u"Fixed"_s);
    for (QLineEdit *field : {plain, fixed}) {
        setFieldLook(field);
        column->addWidget(field);
    }
    // The other field keeps the plain look as the control: the two must differ while enabled and
    // agree once disabled.
    setTone(fixed, ColourRole::MutedText);
    window.show();
    settle();
    EXPECT_EQ(plain->palette().color(QPalette::Text), paletteColour(ColourRole::Text));
    EXPECT_EQ(fixed->palette().color(QPalette::Text), paletteColour(ColourRole::MutedText));

    // Disabling the window disables both fields with it. The checks below name the Disabled group,
    // whereas those above read the palette's current group.
    window.setEnabled(false);
    settle();
    for (QLineEdit *field : {plain, fixed}) {
        SCOPED_TRACE(field->text().toStdString());
        EXPECT_EQ(field->palette().color(QPalette::Disabled, QPalette::Text),
                  paletteColour(ColourRole::DisabledText));
    }
}

TEST(ApplicationStyleSheetTest, ABandIsFilledWithItsAccentAndAClearListShowsThePageBehind)
{
    // The page behind is tinted, unlike a list's own white.
    QWidget window;
    setSurface(&window, SurfaceLook::AccentBar);
    window.setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(&window);
    auto *band = new QWidget;
    band->setAttribute(Qt::WA_StyledBackground);
    band->setMinimumSize(120, 40);
    column->addWidget(band);
    auto *list = new QListView;
    // Without this the list's own frame would be drawn around its contents.
    list->setFrameShape(QFrame::NoFrame);
    list->setMinimumSize(120, 40);
    setSurface(list, SurfaceLook::Clear);
    column->addWidget(list);
    window.show();
    settle();
    for (ColourRole fill : {ColourRole::Accent, ColourRole::MenuBooking, ColourRole::MenuUrgent,
                            ColourRole::MenuPriority}) {
        SCOPED_TRACE(lookName(fill).toStdString());
        setBandFill(band, fill);
        // The middle of the band's minimum 120 by 40. It is read right after setBandFill(), so
        // each fill must replace the previous one at once on a shown widget.
        EXPECT_EQ(pixel(band, {60, 20}).rgb(), paletteColour(fill).rgb());
    }
    // The whole window is grabbed rather than the list alone, because a clear list has to be
    // judged together with what lies behind it.
    const QImage look = window.grab().toImage();
    // The point (1, 1) lies in the layout's margin and so shows the page itself. If the page had
    // the surface colour, a list painting its own white would pass the next check unnoticed.
    EXPECT_NE(look.pixelColor(1, 1).rgb(), paletteColour(ColourRole::Surface).rgb());
    EXPECT_EQ(look.pixelColor(list->geometry().center()).rgb(), look.pixelColor(1, 1).rgb());
}

TEST(ApplicationStyleSheetTest, AFocusCardIsOutlinedAndRingedWhileItHasTheFocus)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *card = new QFrame;
    card->setFocusPolicy(Qt::StrongFocus);
    card->setMinimumSize(160, 60);
    setSurface(card, SurfaceLook::FocusCard);
    column->addWidget(card);
    auto *other = new QPushButton(u"Other"_s);
    column->addWidget(other);
    window.show();
    settle();
    // The top edge's middle, clear of the rounded corners.
    const QPoint edge(card->width() / 2, 0);
    const QPoint inside(card->width() / 2, card->height() / 2);
    // The focus is first put elsewhere explicitly, so the unfocused reading does not depend on
    // which widget got it when the window was shown.
    other->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(pixel(card, edge).rgb(), paletteColour(ColourRole::Outline).rgb());
    EXPECT_EQ(pixel(card, inside).rgb(), paletteColour(ColourRole::Surface).rgb());
    card->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(pixel(card, edge).rgb(), paletteColour(ColourRole::FocusRing).rgb());
    // The second row must have the ring's colour as well, so the ring is at least two pixels
    // thick.
    EXPECT_EQ(pixel(card, {card->width() / 2, 1}).rgb(),
              paletteColour(ColourRole::FocusRing).rgb());
}

} // namespace
} // namespace parvelo::style_sheet_test
