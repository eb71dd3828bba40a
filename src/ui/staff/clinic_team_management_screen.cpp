/*
 * Builds a scrolling page of four cards from a table of texts and ties each card to one page
 * builder. A click runs the builder through `_open`, which pushes the new page on the navigator
 * around the hub and gives it the focus. Texts, builders and layout are matched by position alone,
 * so a card that is moved or added has to be changed in all of them.
 */
#include "ui/staff/clinic_team_management_screen.h"

#include "ui/staff/staff_page_parts.h"
#include "ui/theme/look.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"

#include <QScrollArea>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

struct CardText
{
    QString objectName;
    Sign sign;
    QString title;
    QString description;
};

} // namespace

ClinicTeamManagementScreen::ClinicTeamManagementScreen(QString businessId, ClinicTeamPages pages,
                                                       QWidget *parent)
    : QWidget(parent)
    , _businessId(std::move(businessId))
    , _pages(std::move(pages))
{
    setObjectName(u"clinicTeamScreen"_s);
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);

    const std::vector<CardText> texts = {
        {u"clinicTeamStaff"_s, Sign::People, u"Staff"_s,
         u"Manage reception and queue permissions."_s},
        {u"clinicTeamMedical"_s, Sign::Pharmacy, u"Medical"_s,
         u"Share prescriptions, prepare bills and manage medicine suggestions."_s},
        {u"clinicTeamTestCounter"_s, Sign::Microscope, u"टेस्ट और काउंटर की अनुमति"_s,
         u"क्लिनिक के टेस्ट, कीमतें और स्टाफ की टेस्ट-काउंटर अनुमति।"_s},
        {u"clinicTeamPathology"_s, Sign::Flask, u"पैथोलॉजी जोड़ें"_s,
         u"मोबाइल नंबर जोड़ें। नए टेस्ट-पर्चे सभी जुड़ी पैथोलॉजी को दिखेंगे।"_s},
    };
    for (const CardText &text : texts) {
        auto *card = new HomeActionCard(
            {.sign = text.sign, .trailing = Sign::ChevronRight, .prominent = false});
        card->setObjectName(text.objectName);
        card->setTitle(text.title);
        card->setSubtitle(text.description);
        _cards.push_back(card);
    }

    // The staff page is the signed-in owner's own, whatever business id the hub was given.
    connect(_cards[0], &QAbstractButton::clicked, this, [this] { _open(_pages.staff); });
    // The pointers lead into `_pages`, not into this vector, so the click handlers can keep them
    // after the constructor has returned.
    const std::vector<const BusinessPageBuilder *> others
        = {&_pages.medical, &_pages.testCounter, &_pages.pathology};
    // Card 0 is wired above, hence the shift by one: index 0 joins `medical` to card 1, index 2
    // joins `pathology` to card 3.
    for (std::size_t index = 0; index < others.size(); ++index) {
        connect(_cards[index + 1], &QAbstractButton::clicked, this, [this, build = others[index]] {
            // An empty builder has to be caught here: the lambda passed to `_open` is itself never
            // empty, so the check there would let it through.
            if (*build)
                _open([this, build] { return (*build)(_businessId); });
        });
    }

    QWidget *content = layout::panel(
        u"clinicTeamCards"_s,
        layout::column({_cards[0], _cards[1], _cards[2], _cards[3], layout::stretch()},
                       {.spacing = 12, .margins = QMargins(16, 16, 16, 16)}));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"clinicTeamScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    // The page's own background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget switches the content's background fill on, so this has to come after
    // it.
    content->setAutoFillBackground(false);
    layout::set(
        this,
        layout::column({staffPageBar(this, u"Staff, Medical & Pathology"_s, u"clinicTeam"_s),
                        layout::Item(scroll).stretched(1)},
                       {.spacing = 0, .margins = QMargins()}));
    setFocusProxy(_cards[0]);
}

void ClinicTeamManagementScreen::_open(const std::function<QWidget *()> &build)
{
    // Both checks come before the build, so no page is created that nothing would take.
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !build)
        return;
    QWidget *page = build();
    if (!page)
        return;
    navigator->push(page);
    page->setFocus(Qt::OtherFocusReason);
}

} // namespace parvelo
