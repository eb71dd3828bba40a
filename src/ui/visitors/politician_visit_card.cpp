/*
 * Builds the card of one visit from a copy taken at construction; the texts and the set of action
 * buttons are not renewed later, so a visit with a new status needs a new card. What does change
 * is what the viewer may press, and setRights applies that as often as needed. The table
 * kActionLooks drives both the order of the buttons and the pass that enables them. Clicks leave
 * the card as signals only; it changes no visit itself.
 */
#include "ui/visitors/politician_visit_card.h"

#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/cards/fitted_text_label.h"
#include "ui/widgets/layouts/flow_layout.h"
#include "ui/widgets/layouts/remembering_column.h"
#include "ui/widgets/page_parts.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace politician_visit_card {
namespace {

constexpr int kReasonLines = 3;
constexpr int kAddressLines = 2;
constexpr int kReasonPixels = 16;

// The views own no text. They point at string literals, which live as long as the program, and a
// row must keep to that.
struct ActionLook
{
    PoliticianVisitAction action;
    QStringView label;
    QStringView objectName;
    /// The filled main actions carry a sign; the others are plain outlined buttons.
    std::optional<Sign> sign;
};

// In the order the buttons stand on the card.
constexpr std::array<ActionLook, 5> kActionLooks = {{
    {PoliticianVisitAction::call, u"अभी अंदर बुलाएँ", u"politicianVisitCall", Sign::Campaign},
    {PoliticianVisitAction::complete, u"मुलाकात पूरी", u"politicianVisitComplete", Sign::Check},
    {PoliticianVisitAction::hold, u"बाद में बुलाएँ", u"politicianVisitHold", std::nullopt},
    {PoliticianVisitAction::wait, u"प्रतीक्षा में रखें", u"politicianVisitWait", std::nullopt},
    {PoliticianVisitAction::decline, u"आज नहीं बुलाना", u"politicianVisitDecline", std::nullopt},
}};

// The enum's value is the slot in _actions, separate from the display order in kActionLooks. Rows
// may be reordered freely, but a new action needs a slot of its own there.
std::size_t actionIndex(PoliticianVisitAction action)
{
    return static_cast<std::size_t>(action);
}

// An action without a row gets the first one, the call, so the returned reference is valid in
// either case.
const ActionLook &lookOf(PoliticianVisitAction action)
{
    for (const auto &look : kActionLooks) {
        if (look.action == action)
            return look;
    }
    return kActionLooks.front();
}

} // namespace
} // namespace politician_visit_card

namespace visit_card = politician_visit_card;

PoliticianVisitCard::PoliticianVisitCard(PoliticianVisit visit,
                                         const PoliticianVisitCardRights &rights, QWidget *parent)
    : QFrame(parent)
    , _visit(std::move(visit))
{
    setObjectName(u"politicianVisitCard"_s);
    setProperty("visitId", _visit.id);
    const bool called = _visit.status == PoliticianVisitStatus::called;
    setProperty("called", called);
    if (called)
        setAccentedSurface(this, SurfaceLook::FaintWash, ColourRole::Accent);
    else
        setSurface(this, SurfaceLook::Card);
    setAccessibleName(_visit.name);

    auto *column = new RememberingColumn(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);

    auto *name = wrappedLine(_visit.name, u"politicianVisitName"_s);
    setTitleFont(*name, 1.3);
    column->addWidget(name);

    const bool declined = _visit.status == PoliticianVisitStatus::declined;
    auto *status
        = wrappedLine(politicianVisitStatusLabel(_visit.status), u"politicianVisitStatus"_s);
    QFont semiBold = status->font();
    semiBold.setWeight(QFont::DemiBold);
    status->setFont(semiBold);
    if (declined)
        setTone(status, ColourRole::Danger);
    column->addWidget(status);

    auto *reason
        = new FittedTextLabel(u"मिलने का कारण: "_s + _visit.reason, visit_card::kReasonLines);
    reason->setObjectName(u"politicianVisitReason"_s);
    QFont reasonFont = reason->font();
    reasonFont.setPixelSize(visit_card::kReasonPixels);
    reason->setFont(reasonFont);
    column->addWidget(reason);
    // Without a reason the line above shows only its prefix and there is nothing further to open,
    // so the link is left out.
    if (!_visit.reason.isEmpty()) {
        auto *details = new QPushButton(u"पूरा विवरण देखें"_s);
        details->setObjectName(u"politicianVisitDetails"_s);
        setButtonLook(details, ButtonLook::LeftLink);
        connect(details, &QPushButton::clicked, this, &PoliticianVisitCard::detailsRequested);
        column->addWidget(details, 0, Qt::AlignLeft);
    }
    column->addWidget(wrappedLine(u"मोबाइल: "_s + _visit.phone, u"politicianVisitPhone"_s));
    auto *address = new FittedTextLabel(u"पता: "_s + _visit.address, visit_card::kAddressLines);
    address->setObjectName(u"politicianVisitAddress"_s);
    column->addWidget(address);

    auto *buttons = new FlowLayout(nullptr, 8, 8);
    buttons->setContentsMargins(0, 6, 0, 0);
    for (const auto &look : visit_card::kActionLooks) {
        if (QPushButton *button = addActionButton(look.action))
            buttons->addWidget(button);
        // Places the repeat button straight after the turn of "complete", ahead of hold, wait and
        // decline. It hangs on the called status alone, not on whether a complete button was made.
        if (look.action == PoliticianVisitAction::complete && called) {
            _repeat = new QPushButton(signIcon(Sign::Campaign, paletteColour(ColourRole::Accent)),
                                      u"फिर से घोषणा"_s);
            _repeat->setObjectName(u"politicianVisitRepeat"_s);
            setButtonLook(_repeat, ButtonLook::Outlined);
            connect(_repeat, &QPushButton::clicked, this, &PoliticianVisitCard::repeatRequested);
            buttons->addWidget(_repeat);
        }
    }
    // Kept because setRights may append the case button later; it must be set before the call at
    // the end of this constructor.
    _buttons = buttons;
    column->addLayout(buttons);
    pressButtonsWithEnter(this);
    // Comes last because it works on the buttons made above and may add to _buttons.
    setRights(rights);
}

// Applies the rights to the buttons that exist and adds no action button. With busy set, for
// instance, all action buttons go grey whatever the status, and a later call with busy cleared
// brings back those the status and day allow.
void PoliticianVisitCard::setRights(const PoliticianVisitCardRights &rights)
{
    for (const auto &look : visit_card::kActionLooks) {
        QPushButton *button = actionButton(look.action);
        if (!button)
            continue;
        // Here the real day counts, while addActionButton assumes today. That difference is what
        // leaves a button on a past day's card visible but disabled.
        bool enabled = rights.mayControl && !rights.busy
            && politicianVisitChangeOpen(look.action, _visit.status, rights.shownDayIsToday);
        // Only calling in also waits for callingAllowed; when it is false, holding or declining
        // this visit stays possible.
        if (look.action == PoliticianVisitAction::call)
            enabled = enabled && rights.callingAllowed;
        button->setEnabled(enabled);
    }
    // Taken as it comes: neither busy nor mayControl is added here, so the caller has to weigh
    // them in repeatOffered.
    if (_repeat)
        _repeat->setEnabled(rights.repeatOffered);
    // Made once it is first offered: most who look at the reception never may open a case.
    if (rights.caseOffered && !_case) {
        _case = new QPushButton(signIcon(Sign::Clipboard, paletteColour(ColourRole::Accent)),
                                u"कार्य / फॉलो-अप"_s);
        _case->setObjectName(u"politicianVisitCase"_s);
        setButtonLook(_case, ButtonLook::Outlined);
        // A QPushButton answers Enter when it is autoDefault. This button is made after the
        // constructor's pressButtonsWithEnter pass, so it sets that itself.
        _case->setAutoDefault(true);
        connect(_case, &QPushButton::clicked, this, &PoliticianVisitCard::caseRequested);
        _buttons->addWidget(_case);
    }
    // Once made, the button is hidden rather than deleted when the offer ends, and returns with
    // it. This follows addWidget because a widget shown without a parent would open as a window of
    // its own.
    if (_case)
        _case->setVisible(rights.caseOffered);
}

// Null when the card has no button for the action; setRights skips those.
QPushButton *PoliticianVisitCard::actionButton(PoliticianVisitAction action) const
{
    return _actions.at(visit_card::actionIndex(action));
}

// Makes the button and enters it in _actions, where setRights finds it, but leaves placing it to
// the caller. Returns null, with the slot untouched, when the status does not offer the action.
QPushButton *PoliticianVisitCard::addActionButton(PoliticianVisitAction action)
{
    // Which buttons stand on the card follows today's rules even on another day: a record of
    // the past shows what could have been done, disabled.
    if (!politicianVisitChangeOpen(action, _visit.status, true))
        return nullptr;
    const visit_card::ActionLook &look = visit_card::lookOf(action);
    auto *button = new QPushButton(look.label.toString());
    button->setObjectName(look.objectName.toString());
    button->setProperty("action", static_cast<int>(action));
    // The sign decides the whole look: "call" has one and becomes a filled button with its icon in
    // the colour meant for the accent, while "hold" has none and is outlined.
    if (look.sign) {
        button->setIcon(signIcon(*look.sign, paletteColour(ColourRole::OnAccent)));
        setButtonLook(button, ButtonLook::Primary);
    } else {
        setButtonLook(button, ButtonLook::Outlined);
    }
    // The action is captured by value, since the click comes long after this call has returned.
    connect(button, &QPushButton::clicked, this, [this, action] { emit actionRequested(action); });
    _actions.at(visit_card::actionIndex(action)) = button;
    return button;
}

} // namespace parvelo
