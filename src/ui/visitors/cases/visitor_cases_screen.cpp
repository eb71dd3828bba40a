/*
 * Lists one business's visitor cases as cards, with a search, filter chips and paging, and opens
 * the case editor for a new case or a pressed card. The search, chip, refresh, retry and paging
 * controls, and a saved edit, lead to _load, which asks the service for a page under the current
 * filter and search and merges the answer into _cases. _fillCards then turns those cases into
 * cards in short batches, while _refresh sets texts, visibility and enabled states from the
 * fields. Code that changes those fields calls _refresh afterwards. Loads may overlap, and only
 * the newest one may touch the list.
 */
#include "ui/visitors/cases/visitor_cases_screen.h"

#include "models/business/business_category.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/clock.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/visitors/cases/visitor_case_card.h"
#include "ui/visitors/cases/visitor_case_editor_screen.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/forms/search_field.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSizePolicy>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_cases_screen {
namespace {

const QString kPoliticianTitle = u"जनसमस्या व फॉलो-अप"_s;
const QString kOfficeTitle = u"विजिटर व कार्य प्रबंधन"_s;
const QString kRefresh = u"रीफ्रेश"_s;
const QString kNewCase = u"नया कार्य"_s;
const QString kIntro = u"समस्या दर्ज करें, जिम्मेदारी तय करें और समाधान तक फॉलो-अप रखें।"_s;
const QString kSearchLabel = u"नाम की शुरुआत, पूरा मोबाइल या VK-संदर्भ नंबर"_s;
const QString kClearSearch = u"खोज हटाएँ"_s;
const QString kRunSearch = u"खोजें"_s;
const QString kSearchNote = u"खोज सभी स्थितियों में लागू है। पूरी सूची के लिए खोज हटाएँ।"_s;
const QString kRetry = u"फिर कोशिश"_s;
const QString kNextPage = u"अगले 30 दिखाएँ"_s;
const QString kRecords = u" रिकॉर्ड"_s;
const QString kLoadingList = u"सूची लोड हो रही है…"_s;
const QString kEmptyList = u"इस सूची में अभी कोई कार्य नहीं है।"_s;
// Caps what the search field accepts, so the text handed to the service is never longer than this;
// trimming can only shorten it.
constexpr int kSearchLimit = 200;
constexpr int kContentWidth = 1050;

/// The filter chips in one row that scrolls sideways when the page is narrower than they are,
/// and takes the scroll bar's height only while it shows one.
class ChipStrip final : public QScrollArea
{
public:
    // Takes ownership of `chips` through setWidget. The size hints below read widget(), so the
    // strip always needs one.
    explicit ChipStrip(QWidget *chips)
    {
        setObjectName(u"visitorCasesChips"_s);
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A fixed vertical policy makes the layout use exactly the hinted height, so the room
        // sizeHint adds for the scroll bar really appears.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setWidget(chips);
        // This has to follow setWidget, which switches the widget's background fill on; otherwise
        // the chips would sit on a filled box instead of the page.
        viewport()->setAutoFillBackground(false);
        chips->setAutoFillBackground(false);
    }

    // Depends on the current width: chips 700 wide and 34 high in a 500 wide viewport give 34 plus
    // the scroll bar's height, and in an 800 wide one just 34.
    QSize sizeHint() const override
    {
        const QSize chips = widget()->sizeHint();
        const bool scrolls = chips.width() > viewport()->width() && width() > 0;
        return {chips.width(),
                chips.height() + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0)};
    }
    // A minimum width of 0 lets the page become narrower than the chips, which is what makes the
    // strip scroll. The height may not shrink, or the chips would be cut off.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        // The hinted height depends on the width, so the layout must ask again when the width
        // changes. A change of height alone is ignored, since it is usually the result of that
        // very request.
        if (event->oldSize().width() != event->size().width())
            updateGeometry();
    }
};

// The button shows only an icon, so the tip also serves as the name a screen reader speaks. It is
// made without a parent and gets one from the layout it is put in.
QPushButton *roundButton(const QString &name, const QIcon &icon, const QString &tip)
{
    auto *button = new QPushButton(icon, {});
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    setButtonLook(button, ButtonLook::Round);
    // Auto-default lets Enter or Return press the focused button as Space does; outside a dialog
    // it is off unless set.
    button->setAutoDefault(true);
    return button;
}

} // namespace
} // namespace visitor_cases_screen

namespace cases_screen = visitor_cases_screen;

// Builds every widget once, then starts the first load. _refresh uses these widgets without null
// checks, so it may run only after all of them exist.
VisitorCasesScreen::VisitorCasesScreen(const SessionContext &session, QString businessId,
                                       QString businessName, QString category,
                                       VisitorCaseFilter filter, QWidget *parent)
    : QWidget(parent)
    , _session(session)
    , _service(session.firestore, session.auth, session.clock)
    , _businessId(std::move(businessId))
    , _category(std::move(category))
    , _filter(filter)
{
    setObjectName(u"visitorCasesScreen"_s);
    const PageBar bar
        = pageBar(this, u"visitorCases"_s,
                  BusinessCategory::isPolitician(Value(_category)) ? cases_screen::kPoliticianTitle
                                                                   : cases_screen::kOfficeTitle);
    _reload = barIconButton(u"visitorCasesRefresh"_s, Sign::Refresh, cases_screen::kRefresh);
    connect(_reload, &QPushButton::clicked, this, [this] { detach(_load(false)); });
    bar.row->addWidget(_reload);

    QLabel *name = wrappedLine(businessName, u"visitorCasesBusinessName"_s);
    setTitleFont(*name, 1.4);
    QLabel *intro
        = wrappedLine(cases_screen::kIntro, u"visitorCasesIntro"_s, ColourRole::MutedText);

    _searchField = searchField(u"visitorCasesSearch"_s, cases_screen::kSearchLabel);
    // The clear button behind the field also runs the search; the field's own would only
    // empty it.
    _searchField->setClearButtonEnabled(false);
    _searchField->setMaxLength(cases_screen::kSearchLimit);
    connect(_searchField, &QLineEdit::returnPressed, this, &VisitorCasesScreen::_find);
    _clearSearch = cases_screen::roundButton(
        u"visitorCasesClearSearch"_s, signIcon(Sign::Close, paletteColour(ColourRole::Accent)),
        cases_screen::kClearSearch);
    // The field is emptied first because _find reads its text; the empty search then brings back
    // the chips and the filtered list.
    connect(_clearSearch, &QPushButton::clicked, this, [this] {
        _searchField->clear();
        _find();
    });
    _runSearch = cases_screen::roundButton(u"visitorCasesRunSearch"_s,
                                           style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                           cases_screen::kRunSearch);
    connect(_runSearch, &QPushButton::clicked, this, &VisitorCasesScreen::_find);

    _searchNote = wrappedLine(cases_screen::kSearchNote, u"visitorCasesSearchNote"_s,
                              ColourRole::MutedText);

    auto *chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(0, 2, 0, 2);
    chipRow->setSpacing(8);
    for (const VisitorCaseFilterInfo &info : visitorCaseFilters) {
        auto *chip = new QPushButton(info.label.toString());
        chip->setObjectName(u"visitorCasesChip"_s);
        // The filter travels with the chip as an int so that _refresh can tell which chip matches
        // _filter.
        chip->setProperty("filter", int(info.filter));
        // A click toggles a checkable button by itself, so pressing the chosen chip would uncheck
        // it; _choose calls _refresh, which sets the check again from _filter.
        chip->setCheckable(true);
        chip->setAutoDefault(true);
        setButtonLook(chip, ButtonLook::Chip);
        // A pill needs at least twice its corner radius in height, or Qt draws it square.
        chip->setMinimumHeight(30);
        const VisitorCaseFilter chosen = info.filter;
        connect(chip, &QPushButton::clicked, this, [this, chosen] { _choose(chosen); });
        chipRow->addWidget(chip);
        _chips.append(chip);
    }
    chipRow->addStretch(1);
    auto *chips = new QWidget;
    chips->setLayout(chipRow);
    _chipRow = new cases_screen::ChipStrip(chips);

    auto *progress = new BusyBar;
    progress->setObjectName(u"visitorCasesProgress"_s);
    progress->setFixedHeight(4);
    _progress = progress;

    _errorText = wrappedLine({}, u"visitorCasesErrorText"_s, ColourRole::Danger);
    auto *retry = new QPushButton(cases_screen::kRetry);
    retry->setObjectName(u"visitorCasesRetry"_s);
    setButtonLook(retry, ButtonLook::Outlined, ColourRole::Danger);
    retry->setMinimumHeight(34);
    retry->setAutoDefault(true);
    connect(retry, &QPushButton::clicked, this, [this] { detach(_load(false)); });
    _errorBanner = layout::panel(u"visitorCasesError"_s,
                                 layout::row({layout::Item(_errorText).stretched(1), retry},
                                             {.spacing = 12, .margins = QMargins(14, 10, 10, 10)}));
    _errorBanner->setAttribute(Qt::WA_StyledBackground);
    setAccentedSurface(_errorBanner, SurfaceLook::FaintWash, ColourRole::Danger);

    // Starts empty and stays in its place between the error banner and the paging button;
    // _fillCards appends to it and _clearCards empties it.
    _cardColumn = layout::column({}, {.spacing = 10, .margins = QMargins()});

    _nextPage = new QPushButton(cases_screen::kNextPage);
    _nextPage->setObjectName(u"visitorCasesNextPage"_s);
    setButtonLook(_nextPage, ButtonLook::Outlined);
    _nextPage->setMinimumHeight(36);
    _nextPage->setAutoDefault(true);
    connect(_nextPage, &QPushButton::clicked, this, [this] { detach(_load(true)); });
    _closingLine = wrappedLine({}, u"visitorCasesClosing"_s, ColourRole::MutedText);
    _closingLine->setAlignment(Qt::AlignHCenter);
    QFont small = _closingLine->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    _closingLine->setFont(small);

    auto *content = new QWidget;
    content->setObjectName(u"visitorCasesContent"_s);
    layout::set(content,
                layout::column({name, intro,
                                layout::row({layout::Item(_searchField).stretched(1), _clearSearch,
                                             _runSearch},
                                            {.spacing = 8, .margins = QMargins()}),
                                _searchNote, _chipRow, _progress, _errorBanner, _cardColumn,
                                layout::Item(_nextPage).aligned(Qt::AlignHCenter), _closingLine},
                               {.spacing = 12, .margins = QMargins(16, 16, 16, 16)}));

    auto *viewport = new QWidget;
    viewport->setObjectName(u"visitorCasesList"_s);
    // The stretch below the content keeps a short list at the top instead of spreading it over the
    // page's height.
    layout::set(viewport,
                layout::column({layout::Item(centredColumn(content, cases_screen::kContentWidth))
                                    .aligned(Qt::AlignHCenter),
                                layout::stretch(1)},
                               {.spacing = 0, .margins = QMargins()}));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"visitorCasesScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The page itself never scrolls sideways; chips that do not fit scroll inside their own strip.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(viewport);

    // The desktop's form of the floating button: always in reach at the page's corner.
    _add = new QPushButton(signIcon(Sign::PersonAdd, paletteColour(ColourRole::OnAccent)),
                           cases_screen::kNewCase);
    _add->setObjectName(u"visitorCasesNew"_s);
    setButtonLook(_add, ButtonLook::Primary);
    _add->setMinimumHeight(40);
    _add->setAutoDefault(true);
    connect(_add, &QPushButton::clicked, this, [this] { detach(_edit(std::nullopt)); });

    layout::set(this,
                layout::column(
                    {bar.bar, layout::Item(scroll).stretched(1),
                     layout::row({layout::stretch(1), _add}, {.margins = QMargins(16, 8, 16, 12)})},
                    {.spacing = 0, .margins = QMargins()}));
    // Focus given to the screen goes to the search field, so typing can start at once.
    setFocusProxy(_searchField);

    _refresh();
    detach(_load(false));
}

// The child widgets are deleted by QWidget's destructor, when this class's members are already
// gone. Cutting the field's signals first keeps _find from running then.
VisitorCasesScreen::~VisitorCasesScreen()
{
    // A load still on its way finds the screen gone by its guard; no card outlives it.
    disconnect(_searchField, nullptr, this, nullptr);
}

// Fetches the first page, or with `nextPage` the one after _cursor. If a chip is pressed while an
// earlier load is still running, the earlier answer is dropped even when it arrives last. That
// dropped load also leaves _loading alone, since the flag now belongs to the newer one.
QCoro::Task<> VisitorCasesScreen::_load(bool nextPage)
{
    // The count moves on before the guard is made, so this guard stands for the new load and those
    // of earlier loads go stale.
    _loads.advance();
    const ScreenGuard guard(this, _loads);
    _loading = true;
    _error.reset();
    _refresh();

    auto listing
        = attempt(_service.list(nextPage ? _cursor : std::nullopt, _businessId, _filter, _search));
    Outcome<VisitorCasePage> outcome = co_await listing;
    // A closed screen or a newer load: this answer changes nothing.
    if (!guard.alive())
        co_return;
    if (outcome) {
        VisitorCasePage page = std::move(outcome).value();
        // The old list is dropped only once a first page has arrived, so a failed reload leaves
        // the earlier cards under the error banner. Cards and cases must be emptied together,
        // because _fillCards matches them by position.
        if (!nextPage) {
            _clearCards();
            _cases.clear();
        }
        // Holds the ids already listed. With 30 cases shown and a next page of 30 that repeats two
        // of them, 58 remain.
        QSet<QString> listed;
        for (const VisitorCase &shown : _cases)
            listed.insert(shown.id);
        for (VisitorCase &found : page.cases) {
            // A case that moved between pages while paging is listed once.
            if (listed.contains(found.id))
                continue;
            listed.insert(found.id);
            _cases.push_back(std::move(found));
        }
        _cursor = std::move(page.cursor);
        _more = page.more;
        _fillCards();
    } else {
        // Cases, cursor and _more keep their values on failure, so the next page can be asked for
        // again; the retry button starts over from the first page.
        _error = visitorCaseError(outcome.error());
    }
    _loading = false;
    _refresh();
}

// Copies the trimmed text, so later typing affects neither the list nor its next pages until the
// search is run again. Blank text ends the search.
void VisitorCasesScreen::_find()
{
    _search = _searchField->text().trimmed();
    _refresh();
    detach(_load(false));
}

void VisitorCasesScreen::_choose(VisitorCaseFilter filter)
{
    _filter = filter;
    _refresh();
    detach(_load(false));
}

// Takes the case by value: the card it came from may be deleted by a reload while the editor is
// open. Without a case the values stay at their defaults, which opens the editor for a new one.
QCoro::Task<> VisitorCasesScreen::_edit(std::optional<VisitorCase> visitorCase)
{
    // The editor can stay open for long, and the screen may be destroyed meanwhile; this pointer
    // turns null then.
    QPointer<VisitorCasesScreen> guard(this);
    VisitorCaseEditorValues values;
    if (visitorCase) {
        values.caseId = visitorCase->id;
        // A case's queue reference is fixed at its first save; the editor saves it unchanged.
        values.queueId = visitorCase->queueId;
        values.tokenId = visitorCase->tokenId;
        values.tokenNumber = visitorCase->tokenNumber;
    }
    auto editing = showVisitorCaseEditor(this, _session, _businessId, _category, values);
    const std::optional<VisitorCase> saved = co_await editing;
    if (!guard || !saved)
        co_return;
    // The saved case is not patched into the list. Loading again lets the service decide whether
    // it still matches the filter or search, and the list returns to its first page.
    auto loading = _load(false);
    co_await loading;
}

// Card i belongs to case i, so the number of cards is also the index of the next case: with 12
// cards made, _cases[12] follows. That lets an interrupted fill resume without storing a position.
void VisitorCasesScreen::_fillCards()
{
    // A page of cards made at once held the counter's screen still for a tenth of a second;
    // one pass of the event loop makes a few, the next pass the next few.
    const QDateTime now = _session.clock.now().toDateTime();
    QElapsedTimer spent;
    spent.start();
    while (filling()) {
        // The time is checked only once a card exists, so an empty list gets at least one card
        // before the first pause.
        if (!_cards.isEmpty() && spent.elapsed() >= kCardBatchMs) {
            _nextFill.ask();
            return;
        }
        auto *card = new VisitorCaseCard(_cases[std::size_t(_cards.size())], now);
        // The case is read from the card when it is pressed, and the connection ends when the card
        // is deleted.
        connect(card, &VisitorCaseCard::opened, this,
                [this, card] { detach(_edit(card->visitorCase())); });
        _cardColumn->addWidget(card);
        _cards.append(card);
    }
}

void VisitorCasesScreen::_clearCards()
{
    for (VisitorCaseCard *card : std::as_const(_cards)) {
        // deleteLater removes the card only when control returns to the event loop, so it is taken
        // out of the layout and hidden now, or it would stay visible among the new cards.
        _cardColumn->removeWidget(card);
        card->hide();
        // A press on the card may still be running inside it.
        card->deleteLater();
    }
    _cards.clear();
}

// Sets everything from the current fields, so it can be called at any time and any number of
// times.
void VisitorCasesScreen::_refresh()
{
    // Only refresh and paging are locked during a load. Search and chips stay usable, so a new
    // load can start while another is running.
    _reload->setEnabled(!_loading);
    // Follows the search last run, not the text in the field, so the chips do not vanish while
    // someone is still typing.
    const bool searching = !_search.isEmpty();
    _searchNote->setVisible(searching);
    _chipRow->setVisible(!searching);
    for (QPushButton *chip : std::as_const(_chips)) {
        const bool chosen = chip->property("filter").toInt() == int(_filter);
        chip->setChecked(chosen);
        setChosen(chip, chosen);
    }
    _progress->setVisible(_loading);
    _errorBanner->setVisible(_error.has_value());
    _errorText->setText(_error.value_or(QString()));

    const bool none = _cases.empty();
    _nextPage->setVisible(!none && _more);
    _nextPage->setEnabled(!_loading);
    // With cases listed, either the paging button or the count shows: 30 cases with more to come
    // show the button, 42 with none left show the line with 42. The count therefore appears only
    // when the list is complete.
    _closingLine->setVisible(none || !_more);
    if (none)
        _closingLine->setText(_loading ? cases_screen::kLoadingList : cases_screen::kEmptyList);
    else
        _closingLine->setText(QString::number(_cases.size()) + cases_screen::kRecords);
}

} // namespace parvelo
