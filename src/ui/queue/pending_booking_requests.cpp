/*
 * Shows tokens that wait for approval as rows on a foldable card and carries one accept or reject
 * decision at a time to the review callback. setTokens() takes each snapshot, keeps the widgets of
 * rows that stay, and rebuilds layout and tab order when the sequence changes. A click goes
 * through _startReview() into the coroutine _review(), which asks before a reject, awaits the
 * callback and reports the result in a snack bar. The review under way is shared state that
 * _refresh() turns into button and indicator visibility. Since _review() suspends, it checks that
 * the panel still exists after each wait.
 */
#include "ui/queue/pending_booking_requests.h"

#include "models/queue/queue_logic.h"
#include "models/queue/token_document.h"
#include "models/queue/token_schema.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/screen_guard.h"
#include "ui/widgets/snack_bar.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kSignSize = 24;

QString titleText(qsizetype count)
{
    return u"बुकिंग की पुष्टि बाकी ("_s + QString::number(count) + u")"_s;
}

// The section's heading: a button whose face is the layout of its sign and lines, so that a
// keyboard user folds the section just as a mouse user does.
class SectionHeader final : public QPushButton
{
public:
    // The button has no text or icon of its own, so QPushButton would measure an almost empty
    // face. The layout's total size counts the sign, both text lines and the margins.
    QSize sizeHint() const override
    {
        return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint();
    }
    // Gives the parent layout a lower bound that still holds the labels; the base class would
    // again measure only the missing text.
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
    }
};

// Mouse events pass through the label to the button beneath, so a click on the title, sign or
// arrow folds the section. Plain text format shows any markup in the text literally.
QLabel *mouseTransparentLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Builds an icon-only button. The ink is read from the palette once, here, and becomes part of the
// icon.
QPushButton *reviewButton(const QString &objectName, Sign sign, ColourRole ink,
                          const QString &tooltip)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    button->setIcon(signIcon(sign, paletteColour(ink)));
    button->setIconSize(QSize(kSignSize, kSignSize));
    button->setToolTip(tooltip);
    // With no text on the button, a screen reader has nothing to speak unless the name is set; the
    // tooltip wording serves for both.
    button->setAccessibleName(tooltip);
    setButtonLook(button, ButtonLook::Link);
    // Tab as well as a click can focus the button, which the tab chain built in setTokens() relies
    // on.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The message a failed review shows: the text our own errors carry for the user, else the
// failure as it describes itself.
QString failureMessage(const std::exception_ptr &error)
{
    // The more specific type is tried first, so wording meant for the user wins over a what()
    // text.
    if (auto text
        = readFailure<UserFacingError>(error, [](const UserFacingError &e) { return e.message(); }))
        return *text;
    if (auto text = readFailure<std::exception>(
            error, [](const std::exception &e) { return QString::fromUtf8(e.what()); }))
        return *text;
    // Reached when neither reader yields a text, for example when the thrown object is not a
    // std::exception at all.
    return u"Unknown error"_s;
}

} // namespace

struct PendingBookingRequests::Private
{
    // One request's widgets and its current document. The pointers do not own anything: copying a
    // Row, as setTokens() does between its maps, leaves both copies pointing at the same widgets.
    struct Row
    {
        QFrame *frame = nullptr;
        QLabel *number = nullptr;
        QLabel *name = nullptr;
        QLabel *details = nullptr;
        QPushButton *reject = nullptr;
        QPushButton *accept = nullptr;
        QProgressBar *indicator = nullptr;
        // Replaced with each snapshot; a review works on its own copy, taken when the button was
        // clicked.
        TokenDocument token;
    };

    ReviewCallback onReview;
    bool canReview = false;
    // Number of the token under review, empty when there is none. While it is set the buttons of
    // the other rows are disabled too, and it stays set even if a snapshot drops that token's row
    // in the meantime.
    std::optional<qint64> reviewingToken;

    QPushButton *toggle = nullptr;
    QLabel *title = nullptr;
    QLabel *chevron = nullptr;
    QWidget *body = nullptr;
    QLabel *notice = nullptr;
    QVBoxLayout *rowsLayout = nullptr;

    // The requests in calling order, and their rows by number.
    std::vector<qint64> order;
    // Holds exactly the numbers in `order` once setTokens() is done, which is why the at() lookups
    // there cannot throw.
    std::map<qint64, Row> rows;

    Row makeRow(PendingBookingRequests *panel, qint64 number);
    void showRowState(Row &row, qint64 number) const;
};

// Creates the widgets but leaves the name and details empty and the button states unset:
// setTokens() fills in the texts, and showRowState() decides what is visible.
PendingBookingRequests::Private::Row
PendingBookingRequests::Private::makeRow(PendingBookingRequests *panel, qint64 number)
{
    Row row;
    row.frame = new QFrame;
    row.frame->setObjectName(u"pending-booking-"_s + QString::number(number));

    row.number = new QLabel(u"#"_s + QString::number(number));
    row.number->setTextFormat(Qt::PlainText);
    row.number->setObjectName(u"bookingNumber"_s);
    setTitleFont(*row.number, 1.1);
    // Names line up whether the number has one digit or four.
    row.number->setMinimumWidth(row.number->fontMetrics().horizontalAdvance(u"#0000"_s));
    row.number->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    row.name = new QLabel;
    row.name->setObjectName(u"bookingCustomerName"_s);
    row.name->setTextFormat(Qt::PlainText);
    row.name->setWordWrap(true);
    QFont nameFont = row.name->font();
    nameFont.setBold(true);
    row.name->setFont(nameFont);
    row.details = new QLabel;
    row.details->setObjectName(u"bookingCustomerDetails"_s);
    row.details->setTextFormat(Qt::PlainText);
    row.details->setWordWrap(true);
    setTone(row.details, ColourRole::MutedText);

    row.reject
        = reviewButton(u"rejectBookingButton"_s, Sign::Close, ColourRole::Danger, u"अस्वीकार करें"_s);
    row.accept = reviewButton(u"acceptBookingButton"_s, Sign::Check, ColourRole::Success,
                              u"स्वीकार करके कतार में जोड़ें"_s);
    // The handler keeps the number rather than the Row, because the map of rows is replaced on
    // every snapshot; _startReview() looks the current document up at click time. Passing the
    // panel as context drops the connection when the panel is destroyed.
    QObject::connect(row.reject, &QPushButton::clicked, panel,
                     [panel, number] { panel->_startReview(number, false); });
    QObject::connect(row.accept, &QPushButton::clicked, panel,
                     [panel, number] { panel->_startReview(number, true); });

    row.indicator = new BusyBar;
    row.indicator->setObjectName(u"bookingReviewIndicator"_s);
    row.indicator->setFixedSize(40, 6);
    row.indicator->setAccessibleName(u"Reviewing booking request"_s);

    layout::set(row.frame,
                layout::row({row.number,
                             layout::Item(layout::column({row.name, row.details},
                                                         {.spacing = 2, .margins = {}}))
                                 .stretched(1),
                             row.reject, row.accept, row.indicator},
                            {.spacing = 12, .margins = QMargins(4, 6, 4, 6)}));
    return row;
}

// With tokens 7 and 9 listed and 7 under review, row 7 swaps its buttons for the indicator, while
// row 9 keeps both buttons visible but disabled. Without the right to review, a row shows neither
// buttons nor indicator.
void PendingBookingRequests::Private::showRowState(Row &row, qint64 number) const
{
    // An empty optional never equals a number, so with no review running this is false for every
    // row.
    const bool reviewingThis = reviewingToken == number;
    row.indicator->setVisible(canReview && reviewingThis);
    row.reject->setVisible(canReview && !reviewingThis);
    row.accept->setVisible(canReview && !reviewingThis);
    row.reject->setEnabled(!reviewingToken);
    row.accept->setEnabled(!reviewingToken);
}

PendingBookingRequests::PendingBookingRequests(ReviewCallback onReview, QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    d->onReview = std::move(onReview);
    setObjectName(u"pendingBookingRequests"_s);

    d->toggle = new SectionHeader;
    d->toggle->setObjectName(u"pendingBookingToggle"_s);
    // Checked stands for expanded, so the button's own toggled signal drives the folding.
    d->toggle->setCheckable(true);
    d->toggle->setChecked(true);
    setButtonLook(d->toggle, ButtonLook::Tile);
    d->toggle->setCursor(Qt::PointingHandCursor);
    auto *sign = mouseTransparentLabel(u"pendingBookingSign"_s);
    sign->setPixmap(signPixmap(Sign::Book, paletteColour(ColourRole::MenuBooking), kSignSize));
    d->title = mouseTransparentLabel(u"pendingBookingTitle"_s);
    setTitleFont(*d->title, 1.1);
    auto *subtitle = mouseTransparentLabel(u"pendingBookingSubtitle"_s);
    subtitle->setText(u"स्वीकार करने पर ही अनुरोध कतार में जुड़ता है।"_s);
    setTone(subtitle, ColourRole::MutedText);
    d->chevron = mouseTransparentLabel(u"pendingBookingChevron"_s);
    layout::set(d->toggle,
                layout::row({layout::Item(sign).aligned(Qt::AlignVCenter),
                             layout::Item(layout::column({d->title, subtitle},
                                                         {.spacing = 2, .margins = {}}))
                                 .stretched(1),
                             layout::Item(d->chevron).aligned(Qt::AlignVCenter)},
                            {.spacing = 12, .margins = QMargins(10, 8, 10, 8)}));

    d->notice = new QLabel(u"डॉक्टर या कतार की अनुमति वाला स्टाफ पुष्टि करेगा।"_s);
    d->notice->setObjectName(u"pendingBookingNotice"_s);
    d->notice->setWordWrap(true);
    setTone(d->notice, ColourRole::MutedText);
    // Starts empty as a nested layout of its own, so rows can be removed and added without
    // touching the notice above them.
    d->rowsLayout = layout::column({}, {.spacing = 0, .margins = {}});
    d->body = layout::panel(u"pendingBookingBody"_s,
                            layout::column({d->notice, d->rowsLayout},
                                           {.spacing = 0, .margins = QMargins(10, 0, 10, 4)}));

    auto *card = new QFrame;
    card->setObjectName(u"pendingBookingCard"_s);
    card->setAttribute(Qt::WA_StyledBackground);
    setSurface(card, SurfaceLook::Card);
    layout::set(
        card,
        layout::column({d->toggle, d->body}, {.spacing = 4, .margins = QMargins(8, 8, 8, 8)}));
    layout::set(this, layout::column({card}, {.spacing = {}, .margins = QMargins()}));

    // Keeps three things in step: the body's visibility, the arrow, and the spoken description,
    // since the arrow's shape says nothing to a screen reader.
    const auto showExpanded = [this](bool expanded) {
        d->body->setVisible(expanded);
        d->chevron->setText(expanded ? u"▾"_s : u"▸"_s);
        d->toggle->setAccessibleDescription(expanded ? u"expanded"_s : u"collapsed"_s);
    };
    connect(d->toggle, &QPushButton::toggled, this, showExpanded);
    // The button was checked before the signal was connected, so the first state has to be applied
    // by hand.
    showExpanded(true);
    // Nothing waits yet; setTokens() shows the panel once it finds a request.
    hide();
}

// Defined here, where Private is a complete type, because std::unique_ptr needs that to delete it.
PendingBookingRequests::~PendingBookingRequests() = default;

// Reconciles the panel with a full snapshot: filters and sorts the requests, moves known rows
// over, makes missing ones, removes the rest, then reorders if needed. With 3 and 5 shown and 5
// and 8 arriving, row 5 keeps its widgets, 8 is built and 3 is deleted.
void PendingBookingRequests::setTokens(const ValueList &tokens, bool canReview)
{
    ValueList requests;
    for (const Value &token : tokens) {
        // Tokens without a number are dropped here, so the loop below may dereference
        // tokenNumberOf() without a check.
        if (token[TokenSchema::Field::status].text() == TokenStatus::pendingApproval
            && tokenNumberOf(token))
            requests.push_back(token);
    }
    // Stable, so requests that compare equal keep their incoming order. That also settles which of
    // two equal documents with one number is shown.
    std::stable_sort(requests.begin(), requests.end(),
                     [](const Value &a, const Value &b) { return compareWaitingTokens(a, b) < 0; });

    d->canReview = canReview;
    std::vector<qint64> order;
    std::map<qint64, Private::Row> rows;
    for (const Value &token : requests) {
        const qint64 number = *tokenNumberOf(token);
        // Two documents with one number would fight over one row; the first in calling order
        // is the one shown.
        if (rows.contains(number))
            continue;
        // Reusing the widgets keeps keyboard focus and a running indicator across snapshots.
        auto found = d->rows.find(number);
        Private::Row row;
        if (found != d->rows.end()) {
            row = found->second;
            // Taking each surviving entry out leaves d->rows holding just the requests that are
            // gone. The Row is copied first, as erasing invalidates the iterator.
            d->rows.erase(found);
        } else {
            row = d->makeRow(this, number);
        }
        // Runs for reused rows as well, since name, phone or address may have changed under the
        // same number.
        row.token = TokenDocument::fromMap(token);
        row.name->setText(tokenFieldText(row.token.customerName()));
        row.details->setText(tokenFieldText(row.token.customerPhone()) + u"\n"_s
                             + tokenFieldText(row.token.address()));
        rows.emplace(number, row);
        order.push_back(number);
    }
    // What is left has left the list.
    for (auto &[number, row] : d->rows) {
        // deleteLater() acts only when control returns to the event loop, so the frame leaves the
        // layout and disappears from view right away.
        d->rowsLayout->removeWidget(row.frame);
        row.frame->hide();
        row.frame->deleteLater();
    }
    d->rows = std::move(rows);
    // When the sequence is unchanged, layout and tab order are left alone and the rows do not
    // move.
    if (order != d->order) {
        for (const qint64 number : d->order) {
            // The old order may still name requests whose rows were just removed; find() skips
            // those.
            if (auto found = d->rows.find(number); found != d->rows.end())
                d->rowsLayout->removeWidget(found->second.frame);
        }
        for (const qint64 number : order)
            d->rowsLayout->addWidget(d->rows.at(number).frame);
        // `order` is moved from here, so the code below reads d->order.
        d->order = std::move(order);
        // Tab follows the rows as they read, top to bottom.
        QWidget *previous = d->toggle;
        for (const qint64 number : d->order) {
            const Private::Row &row = d->rows.at(number);
            // The chain runs toggle, reject and accept of the first row, then reject of the
            // second, and so on. Qt wants both widgets in the same window, so this has to follow
            // addWidget().
            setTabOrder(previous, row.reject);
            setTabOrder(row.reject, row.accept);
            previous = row.accept;
        }
    }
    // Counts the rows shown, so two documents with one number count once.
    d->title->setText(titleText(qsizetype(d->order.size())));
    d->toggle->setAccessibleName(d->title->text());
    // Sets the buttons of new rows before the panel may become visible.
    _refresh();
    setVisible(!d->order.empty());
}

// Brings the widgets in line with canReview and reviewingToken; call it after either of them
// changes.
void PendingBookingRequests::_refresh()
{
    d->notice->setVisible(!d->canReview);
    for (auto &[number, row] : d->rows)
        d->showRowState(row, number);
}

void PendingBookingRequests::_startReview(qint64 tokenNumber, bool admit)
{
    const auto found = d->rows.find(tokenNumber);
    if (found == d->rows.end())
        return;
    // A click handler cannot await, so the coroutine runs detached and _review() reports its
    // outcome to the user itself.
    detach(_review(found->second.token, admit));
}

// The token is taken by value because the coroutine outlives the call: a snapshot arriving while
// it is suspended may replace the row the token came from.
QCoro::Task<> PendingBookingRequests::_review(TokenDocument token, bool admit)
{
    const std::optional<qint64> number = token.tokenNumber();
    if (d->reviewingToken || !d->canReview || !number)
        co_return;
    const ScreenGuard guard(this);
    const qint64 n = *number;
    // Set before the first co_await, so another click during the dialog or the callback hits the
    // check above and returns.
    d->reviewingToken = n;
    _refresh();

    bool decided = true;
    if (!admit) {
        auto asking = _confirmReject(n, tokenFieldText(token.customerName()));
        const bool confirmed = co_await asking;
        // The panel may have been destroyed while the dialog was open; from then on neither `d`
        // nor any other member may be touched.
        if (!guard.alive())
            co_return;
        // The permission is read again, as a snapshot may have withdrawn it while the user was
        // deciding.
        decided = confirmed && d->canReview;
    }
    // Starts as a success so that a reject the user backed out of skips the callback and shows no
    // message.
    Outcome<> reviewed = Outcome<>::succeeded();
    if (decided) {
        // A throw from the callback comes back as a failed Outcome, so the lines that end the
        // review still run.
        auto reviewing = attempt(d->onReview, n, admit);
        reviewed = co_await reviewing;
    }
    if (!guard.alive())
        co_return;
    if (!reviewed) {
        showSnackBar(this, failureMessage(reviewed.error()), SnackBarKind::Error);
    } else if (decided) {
        showSnackBar(this,
                     admit ? u"बुकिंग स्वीकार हुई। मरीज उसी नंबर से कतार में जुड़ गया है।"_s
                           : u"बुकिंग अनुरोध अस्वीकार हुआ।"_s,
                     SnackBarKind::Success);
    }
    // Failure, success and a withdrawn reject all end here, which gives the other rows their
    // buttons back. The early returns above skip it because the panel and this state are gone by
    // then.
    d->reviewingToken.reset();
    _refresh();
}

// True means go ahead with the reject: the prompt's accept button is the one labelled as rejecting
// the booking. The texts are taken by value, so they last while the dialog is open.
QCoro::Task<bool> PendingBookingRequests::_confirmReject(qint64 tokenNumber, QString customerName)
{
    auto asking = confirm(this,
                          Prompt {
                              .objectName = u"rejectBookingDialog"_s,
                              .title = u"बुकिंग अनुरोध अस्वीकार करें?"_s,
                              .text = u"#"_s + QString::number(tokenNumber) + u" • "_s
                                  + customerName + u"\nयह अनुरोध कतार में नहीं जोड़ा जाएगा।"_s,
                              .accept = {u"अस्वीकार करें"_s, u"rejectBookingConfirmButton"_s},
                              .cancel = {u"वापस"_s, u"rejectBookingBackButton"_s},
                              .titleName = u"rejectBookingTitle"_s,
                              .textName = u"rejectBookingText"_s,
                              .textWidth = 320,
                              // A reject cannot be taken back, so Enter alone answers "back".
                              .enterCancels = true,
                          });
    co_return co_await asking;
}

} // namespace parvelo
