/*
 * Builds the lab operator's page once, then redraws its changing parts from the reader whenever
 * the reader signals a change or the search text is edited. Control runs the other way for clicks:
 * a chosen clinic or date, a refresh and a request for more patients go straight to the reader,
 * and the page keeps no patient list of its own. The search narrows only the orders already
 * loaded. Other pages come from the factories in the deps, and a button whose factory is empty
 * does nothing. The date picker and the sign-out are coroutines that can finish after the page is
 * gone, so both test a guard before touching it again.
 */
#include "ui/diagnostics/pathology/pathology_screen.h"

#include "models/business/business_clock.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "services/diagnostics/pathology/pathology_reader_service.h"
#include "ui/theme/icons.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/forms/elided_combo_box.h"
#include "ui/widgets/forms/search_field.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pathology_screen_detail {
namespace {

const QString kTitle = u"Pathology"_s;
const QString kLoginSecurity = u"Login & security"_s;
const QString kSavedBills = u"Saved bills"_s;
const QString kRefresh = u"Refresh"_s;
const QString kSignOut = u"Sign out"_s;
const QString kSignOutFailed = u"Could not sign out. Try again."_s;
const QString kLinkedClinic = u"Linked clinic"_s;
const QString kDoctor = u"Doctor: "_s;
const QString kSearch = u"Patient name / token"_s;
// Joined directly to the number, hence the leading space: 25 orders read "25 patients loaded · …".
const QString kLoaded = u" patients loaded · Open a name to prepare the bill"_s;
const QString kNoMatch = u"No matching patients in the loaded list."_s;
const QString kTests = u" tests · "_s;
const QString kReturned = u"Returned to clinic"_s;
const QString kRequested = u"Tests requested"_s;
const QString kLoadMore = u"Load more patients"_s;
const QString kFindBills = u"Find / reprint saved bills"_s;
// Until the lab's bills are built these doors open pages that say so.
const QDate kFirstDay {2020, 1, 1};

QLabel *plainLabel(const QString &objectName)
{
    // Plain text keeps a name that holds markup characters as typed, since QLabel would otherwise
    // guess the format from the text. The label has no parent yet; the layout it is put into gives
    // it one.
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

/// The drop-down's label of one link: the chosen clinic's own public name when it has one,
/// else the name the link was saved with and the doctor's.
QString clinicLabel(const PathologyMembership &link, const PathologyReaderController &reader)
{
    // The reader holds the public record of one clinic only, so the other entries of the drop-down
    // have to make do with what their links carry.
    if (reader.businessId() == link.businessId && reader.clinic()
        && !reader.clinic()->businessName().isEmpty())
        return reader.clinic()->businessName();
    // A link saved with the clinic name "North" and the doctor name "D" reads "North · D". With an
    // empty doctor name the separator is left out too.
    QString label = link.hasClinicName ? link.clinicName : link.labName;
    if (!link.doctorName.isEmpty())
        label += u" · "_s + link.doctorName;
    return label;
}

/// The query's match: the patient's name contains it, or the token's number as decimal text.
bool matches(const DiagnosticReferral &order, const QString &query)
{
    // An empty query lets every order through, even one whose name is not text.
    if (query.isEmpty())
        return true;
    // The name may be missing or of another type. It then counts as empty, and the order can be
    // found by its token alone.
    const Value name = order.patient()[u"name"];
    // Lower case as the query was made, not Qt's case folding, so that both sides agree.
    const QString loweredName = name.isText() ? name.text().toLower() : QString();
    // Both tests look for a part, not the whole: "12" finds the tokens 12, 112 and 120. The query
    // must arrive trimmed and in lower case, as _refresh() passes it.
    return loweredName.contains(query) || QString::number(order.tokenNumber()).contains(query);
}

} // namespace
} // namespace pathology_screen_detail

using namespace pathology_screen_detail;

// `_deps` is declared before `_reader` and so is filled first. The reader has to be given
// `_deps.session`, because the parameter has already been moved from. As a child of the page, the
// reader is deleted with it.
PathologyScreen::PathologyScreen(PathologyScreenDeps deps, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _reader(new PathologyReaderController(_deps.session, this))
{
    _build();
}

PathologyScreen::PathologyScreen(PathologyScreenDeps deps,
                                 PathologyReaderController::Deps readerDeps, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _reader(new PathologyReaderController(std::move(readerDeps), this))
{
    _build();
}

// Runs once, from either constructor. The widget pointers have no initial value, so all of them
// must be set before the first _refresh() or _placeDateButton(), which is why those calls and the
// reader's connection stand at the end.
void PathologyScreen::_build()
{
    setObjectName(u"pathologyScreen"_s);

    PageBar bar = pageBar(this, u"pathology"_s, kTitle);
    // The home is the bottom of its navigator: nothing to go back to.
    bar.back->hide();
    auto *security
        = barIconButton(u"pathologyLoginSecurity"_s, Sign::ManageAccounts, kLoginSecurity);
    _savedBills = barIconButton(u"pathologySavedBills"_s, Sign::Clipboard, kSavedBills);
    auto *refresh = barIconButton(u"pathologyRefresh"_s, Sign::Refresh, kRefresh);
    auto *signOut = barIconButton(u"pathologySignOut"_s, Sign::Logout, kSignOut);
    for (QPushButton *button : {security, _savedBills, refresh, signOut})
        bar.row->addWidget(button);
    connect(security, &QPushButton::clicked, this, [this] {
        if (_deps.accountSecurity)
            _push(_deps.accountSecurity());
    });
    // Shared by the bar's button and the one below the list, so both open the same kind of page.
    const auto openSavedBills = [this] {
        if (_deps.savedBillsPage)
            _push(_deps.savedBillsPage(*_reader));
    };
    connect(_savedBills, &QPushButton::clicked, this, openSavedBills);
    connect(refresh, &QPushButton::clicked, _reader, &PathologyReaderController::retry);
    connect(signOut, &QPushButton::clicked, this, [this] { detach(_signOut()); });

    _clinicCaption = plainLabel(u"linkedClinicCaption"_s);
    _clinicCaption->setText(kLinkedClinic);
    _clinics = new ElidedComboBox;
    _clinics->setObjectName(u"linkedClinic"_s);
    _clinics->setAccessibleName(kLinkedClinic);
    setFieldLook(_clinics);
    // Long names end with an ellipsis instead of widening the page.
    _clinics->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _clinics->setMinimumContentsLength(12);
    _clinics->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // `activated` fires only when the user picks an entry. Refilling the box from _fillClinics()
    // therefore does not select a clinic again, as a signal for every index change could.
    connect(_clinics, &QComboBox::activated, this,
            [this](int index) { _reader->selectClinic(_clinics->itemData(index).toString()); });

    _clinicName = plainLabel(u"pathologyClinicName"_s);
    setTitleFont(*_clinicName, 1.5);
    _clinicName->setWordWrap(true);
    _doctor = plainLabel(u"pathologyDoctor"_s);
    _doctor->setWordWrap(true);
    _search = searchField(u"pathologySearch"_s, kSearch);
    // Typing redraws from the orders at hand; the reader is not asked for anything.
    connect(_search, &QLineEdit::textChanged, this, &PathologyScreen::_refresh);
    _date = new QPushButton(signIcon(Sign::CalendarCheck, paletteColour(ColourRole::Accent)), {});
    _date->setObjectName(u"pathologyDate"_s);
    setButtonLook(_date, ButtonLook::Outlined);
    _date->setMinimumHeight(36);
    // 230 - 12 = 218 pixels, the same width beside the search field and under it.
    _date->setFixedWidth(dateRoom - 12);
    connect(_date, &QPushButton::clicked, this, [this] { detach(_pickDate()); });
    // Only the search field gets its cell here; the date button's cell depends on the page's width
    // and is chosen by _placeDateButton().
    _searchRow = new QGridLayout;
    _searchRow->setContentsMargins(0, 0, 0, 0);
    _searchRow->addWidget(_search, 0, 0);
    _count = plainLabel(u"pathologyLoadedCount"_s);
    setTone(_count, ColourRole::MutedText);
    _header = layout::panel(u"pathologyHeader"_s,
                            layout::column({_clinicName, _doctor, _searchRow, _count},
                                           {.spacing = 8, .margins = QMargins(0, 0, 0, 0)}));

    _progress = busyIndicator();
    _progress->setObjectName(u"pathologyProgress"_s);
    _message = plainLabel(u"pathologyMessage"_s);
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);

    _cards = layout::column({}, {.spacing = 8, .margins = QMargins(0, 0, 0, 0)});
    _loadMore = new QPushButton(kLoadMore);
    _loadMore->setObjectName(u"pathologyLoadMore"_s);
    setButtonLook(_loadMore, ButtonLook::Link);
    connect(_loadMore, &QPushButton::clicked, _reader, &PathologyReaderController::loadMore);
    _findBills
        = new QPushButton(signIcon(Sign::Clock, paletteColour(ColourRole::Accent)), kFindBills);
    _findBills->setObjectName(u"pathologyFindBills"_s);
    setButtonLook(_findBills, ButtonLook::Outlined);
    _findBills->setMinimumHeight(36);
    connect(_findBills, &QPushButton::clicked, this, openSavedBills);

    auto *content = new QWidget;
    layout::set(
        content,
        layout::column({layout::column({_clinicCaption, _clinics}, {.spacing = 4, .margins = {}}),
                        _header, _progress, _message, _cards, _loadMore, _findBills,
                        layout::stretch(1)},
                       {.spacing = 12, .margins = QMargins(16, 12, 16, 16)}));
    _list = new QScrollArea;
    _list->setObjectName(u"pathology-dashboard-list"_s);
    _list->setWidgetResizable(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setWidget(content);

    layout::set(this, layout::column({bar.bar, _list}, {.spacing = 0, .margins = QMargins()}));

    connect(_reader, &PathologyReaderController::changed, this, &PathologyScreen::_refresh);
    _placeDateButton();
    _refresh();
}

PathologyScreen::~PathologyScreen()
{
    // The reader is a child and would be deleted only by the base class destructor. Disposing it
    // here ends its work while the page's own members still exist.
    _reader->dispose();
}

void PathologyScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeDateButton();
}

// Watches the name labels that _card() registers. The whole name is kept in the "fullText"
// property because the label's text is overwritten with the cut one; cutting that again could
// never bring letters back when the card grows. The event is passed on, so the label still handles
// its resize.
bool PathologyScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (auto *label = qobject_cast<QLabel *>(watched)) {
            const QString full = label->property("fullText").toString();
            const int room = std::max(label->contentsRect().width(), 40);
            label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, room));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PathologyScreen::_placeDateButton()
{
    // At 600 pixels the button is beside the search field, at 599 under it.
    const bool wide = width() >= wideFrom;
    // The second test lets the first call through: `_wide` starts as false, which would look like
    // "nothing changed" on a narrow page while the button is still in no cell. Later resizes on
    // the same side of the limit stop here.
    if (wide == _wide && _searchRow->indexOf(_date) >= 0)
        return;
    _wide = wide;
    // Takes the button out of the grid without deleting it, so that it can be added to its new
    // cell.
    _searchRow->removeWidget(_date);
    if (wide)
        _searchRow->addWidget(_date, 0, 1);
    else
        _searchRow->addWidget(_date, 1, 0, Qt::AlignLeft);
}

// Rebuilds everything that depends on the reader or the query, and may be called at any time after
// _build(). It only reads the reader.
void PathologyScreen::_refresh()
{
    const PathologyReaderController &reader = *_reader;
    const bool allowed = reader.allowed();
    const QString query = _search->text().trimmed().toLower();

    _fillClinics();
    _savedBills->setEnabled(reader.accountActive());

    _header->setVisible(allowed);
    // The lines below use reader.clinic() without a null test and rely on allowed() to mean that a
    // clinic is there.
    if (allowed) {
        _clinicName->setText(reader.clinic()->businessName());
        _doctor->setText(kDoctor + reader.clinic()->name());
        _date->setText(reader.dateKey());
        // Counts the loaded orders, not the matching ones: with 25 loaded and 3 matching it still
        // says 25.
        _count->setText(QString::number(reader.orders().size()) + kLoaded);
    }

    // These point into the reader's own list and are good for this pass only; each card takes its
    // own copy of the order.
    std::vector<const DiagnosticReferral *> visible;
    if (allowed) {
        for (const DiagnosticReferral &order : reader.orders()) {
            if (matches(order, query))
                visible.push_back(&order);
        }
    }
    _progress->setVisible(reader.loading());
    const bool showMessage = reader.loading() || !allowed || visible.empty();
    _message->setVisible(showMessage);
    // The reader's message comes first; the "no match" text stands in when it has none.
    if (showMessage)
        _message->setText(reader.message().isEmpty() ? kNoMatch : reader.message());

    // Deletion waits for the event loop, so a card whose click handler is still running is not
    // destroyed under it.
    for (QWidget *card : _shownCards)
        card->deleteLater();
    // Without this the next refresh would reach for cards that are already deleted.
    _shownCards.clear();
    // While the reader is loading no cards are shown, even if it still holds orders.
    if (!reader.loading() && allowed) {
        for (const DiagnosticReferral *order : visible) {
            QWidget *card = _card(*order);
            _cards->addWidget(card);
            _shownCards.push_back(card);
        }
    }
    // Does not depend on the query: a patient who is not among the loaded ones may be in the next
    // batch.
    _loadMore->setVisible(allowed && reader.hasMore());
    // Needs an active account only, so saved bills can be reached even when the chosen clinic's
    // patients are not allowed.
    _findBills->setVisible(reader.accountActive());
}

void PathologyScreen::_fillClinics()
{
    const PathologyReaderController &reader = *_reader;
    const bool any = !reader.memberships().empty();
    _clinicCaption->setVisible(any);
    _clinics->setVisible(any);
    QStringList labels;
    QStringList ids;
    // Labels and ids are filled in step, one pair for each link, so an entry's index leads to its
    // business id. With no links both lists are empty and the box is hidden.
    for (const PathologyMembership &link : reader.memberships()) {
        labels.append(clinicLabel(link, reader));
        ids.append(link.businessId);
    }
    _clinics->setChoices(labels, ids, reader.businessId());
}

QWidget *PathologyScreen::_card(const DiagnosticReferral &order)
{
    auto *card = new QPushButton;
    card->setObjectName(u"pathologyOrderCard"_s);
    setButtonLook(card, ButtonLook::Tile);
    card->setMinimumHeight(64);

    auto *token = plainLabel(u"pathologyOrderToken"_s);
    token->setText(QString::number(order.tokenNumber()));
    token->setAlignment(Qt::AlignCenter);
    token->setFixedSize(44, 44);
    setFilledLabelLook(token, FilledLabelLook::Figure, ColourRole::Accent);

    const Value name = order.patient()[u"name"];
    auto *nameLabel = plainLabel(u"pathologyOrderName"_s);
    const QString nameText = name.isText() ? name.text() : QString();
    nameLabel->setToolTip(nameText);
    nameLabel->setProperty("fullText", nameText);
    nameLabel->setMinimumWidth(40);
    // The text's length has no say in the label's width. Otherwise a long name would widen the
    // card, and each cut made in eventFilter() could set off another resize.
    nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameLabel->setText(nameText);
    nameLabel->installEventFilter(this);
    QFont bold = nameLabel->font();
    bold.setBold(true);
    nameLabel->setFont(bold);

    auto *line = plainLabel(u"pathologyOrderLine"_s);
    // Any status other than "returned" is shown as requested. Three returned tests read "3 tests ·
    // Returned to clinic".
    const bool returned = order.status() == u"returned"_s;
    line->setText(QString::number(order.tests().size()) + kTests
                  + (returned ? kReturned : kRequested));
    setTone(line, returned ? ColourRole::MutedText : ColourRole::Accent);

    auto *chevron = plainLabel(u"pathologyOrderChevron"_s);
    chevron->setPixmap(signPixmap(Sign::ChevronRight, paletteColour(ColourRole::MutedText), 20));
    // Presses on the labels fall through to the button beneath, so the whole card acts as one
    // target.
    for (QWidget *part : {static_cast<QWidget *>(token), static_cast<QWidget *>(nameLabel),
                          static_cast<QWidget *>(line), static_cast<QWidget *>(chevron)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);

    layout::set(
        card,
        layout::row({token,
                     layout::Item(layout::column({nameLabel, line}, {.spacing = 2, .margins = {}}))
                         .stretched(1),
                     chevron},
                    {.spacing = 12, .margins = QMargins(12, 8, 12, 8)}));
    // The order is captured by value: the reader's list may change while the card is still on
    // screen.
    connect(card, &QPushButton::clicked, this, [this, order] {
        if (_deps.billPage)
            _push(_deps.billPage(*_reader, order));
    });
    return card;
}

QCoro::Task<> PathologyScreen::_pickDate()
{
    // Taken before the wait, as the page may be destroyed while the dialog is open.
    QPointer<PathologyScreen> guard(this);
    const QDate initial = _reader->selectedDate();
    const QDate last = _reader->today();
    auto picking = showDatePicker(this, initial, kFirstDay, last);
    const std::optional<QDate> picked = co_await picking;
    // The guard is tested before anything of the page is used, since the reader goes with the
    // page. No picked date means the day stays as it was.
    if (!guard || !picked)
        co_return;
    _reader->selectDate(*picked);
}

QCoro::Task<> PathologyScreen::_signOut()
{
    // A second click during a running sign-out is ignored, and so is any click when the session
    // offers no sign-out.
    if (_signingOut || !_deps.session.signOut)
        co_return;
    QPointer<PathologyScreen> guard(this);
    _signingOut = true;
    auto signingOut = attempt(_deps.session.signOut());
    const Outcome<> outcome = co_await signingOut;
    // Signing out may close this page. Clearing the flag on a destroyed page would write to freed
    // memory.
    if (!guard)
        co_return;
    _signingOut = false;
    // Success shows nothing here; after a failure the flag is already cleared, so the user can try
    // again.
    if (!outcome)
        showSnackBar(this, kSignOutFailed, SnackBarKind::Error);
}

void PathologyScreen::_push(QWidget *page)
{
    Navigator::pushFrom(this, page);
}

} // namespace parvelo
