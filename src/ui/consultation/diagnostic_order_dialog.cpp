/*
 * Lets a doctor put together a list of tests for one token, with suggestions and prices from the
 * clinic's catalogue, and send it. Opening the dialog starts the catalogue load; sending stays off
 * until a load has succeeded and at least one test is chosen. The chosen names and their rows on
 * screen are kept in the same order, so an index in one is the index in the other. Methods change
 * the state first and then call `_refresh`, which brings the widgets in line with it and resizes
 * the dialog. A successful save stores the referral and closes the dialog, and the function at the
 * end returns it to the caller.
 */
#include "ui/consultation/diagnostic_order_dialog.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/async/failure_text.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/dialogs/dialog_form_parts.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/forms/character_limit_validator.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/forms/plain_text_limit.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The upper bound of the width; in a narrow window `_fitSize` goes down to 320.
constexpr int kOrderDialogWidth = 560;
/// Room the program's window keeps around the dialog.
constexpr int kOrderWindowInset = 32;
// Never set as a height: it only decides how many suggestion rows are visible before the list
// scrolls.
constexpr int kSuggestionListHeight = 240;
constexpr int kSuggestionInset = 80;
constexpr int kInstructionLinesMin = 2;
constexpr int kInstructionLinesMax = 4;
/// The widest test name a row shows on one line, beside its remove button.
constexpr int kOneLineName = 400;

const QString kLoadFailed = u"क्लिनिक की टेस्ट सूची लोड नहीं हुई। कनेक्शन जाँचकर फिर प्रयास करें।"_s;
// Promises that the list is kept, which holds because a failed `_save` leaves `_tests` and the
// instructions alone.
const QString kOrderSaveFailed = u"टेस्ट पर्चा सेव नहीं हुआ। सूची सुरक्षित है; कनेक्शन जाँचकर फिर प्रयास करें।"_s;
// Quotes the label of the add button, so the two texts must change together.
const QString kTypedNotAdded = u"लिखे हुए टेस्ट को पहले “जोड़ें” दबाकर सूची में जोड़ें।"_s;
const QString kNote = u"पर्चा भेजने पर यह मरीज टेस्ट के लिए रुकेगा और कतार अगले मरीज पर जाएगी। "
                      u"consultation पूरी नहीं मानी जाएगी। पर्चा क्लिनिक से जुड़ी सभी पैथोलॉजी "
                      u"को भी दिखेगा।"_s;

/// The price line of a suggestion, under its name.
constexpr int kPriceLineRole = Qt::UserRole + 1;

QLabel *wrappedLabel(const QString &text, const QString &objectName)
{
    QLabel *label = wrappedLine(text, objectName);
    // A long name wraps inside the dialog rather than widening it past the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QLabel *fieldLabel(const QString &text, const QString &objectName, QWidget *buddy)
{
    QLabel *label = wrappedLabel(text, objectName);
    setTone(label, ColourRole::SecondaryText);
    label->setBuddy(buddy);
    return label;
}

/// Two lines a suggestion: the name, and below it where the test is done and its price.
class SuggestionDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws the row without its text, which leaves the background and the selection; the
    // two lines are then painted on top by hand.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString name = item.text;
        // Without this the style would draw the name as well, under the two lines painted below.
        item.text.clear();
        const QWidget *view = option.widget;
        QStyle *style = view ? view->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);
        const bool selected = option.state & QStyle::State_Selected;
        // The 6 pixels above and below are the 12 that `rowHeight` adds; changing one without the
        // other cuts off or misplaces the second line.
        const QRect area = option.rect.adjusted(12, 6, -12, -6);
        const QFontMetrics metrics(option.font);
        // The view uses one painter for its rows, so the font and pen set here must not leak into
        // the next one.
        painter->save();
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : paletteColour(ColourRole::Text));
        const QRect first(area.left(), area.top(), area.width(), metrics.lineSpacing());
        // The name is shortened by the bold font's metrics, since bold text is usually wider and
        // would run past the edge if measured with the plain font.
        painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(bold).elidedText(name, Qt::ElideRight, area.width()));
        painter->setFont(option.font);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : paletteColour(ColourRole::MutedText));
        // `QRect::bottom()` is the last row of pixels inside the rectangle, hence the + 1: a first
        // line from 6 with a height of 17 ends at 22, and the second starts at 23.
        const QRect second(area.left(), first.bottom() + 1, area.width(), metrics.lineSpacing());
        painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(kPriceLineRole).toString(), Qt::ElideRight,
                                             area.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The height depends on the font alone, so rows are equally tall, which the count of
        // visible rows in `_buildTestRow` relies on.
        return {option.rect.width(), rowHeight(option.font)};
    }

    // With a line spacing of 17 a row is 17 * 2 + 12 = 46 pixels tall.
    static int rowHeight(const QFont &font) { return QFontMetrics(font).lineSpacing() * 2 + 12; }
};

} // namespace

DiagnosticOrderDialog::DiagnosticOrderDialog(qint64 tokenNumber, QString customerName,
                                             DiagnosticCatalogLoad loadCatalog,
                                             DiagnosticOrderSave onSave, QWidget *parent)
    : QDialog(parent)
    , _tokenNumber(tokenNumber)
    , _customerName(std::move(customerName))
    , _loadCatalog(std::move(loadCatalog))
    , _onSave(std::move(onSave))
    , _window(parent ? parent->window() : nullptr)
{
    setObjectName(u"diagnosticOrderDialog"_s);
    const QString title = u"टेस्ट लिखें • टोकन "_s + QString::number(_tokenNumber);
    setWindowTitle(title);

    QLabel *heading = wrappedLabel(title, u"diagnosticOrderTitle"_s);
    setTitleFont(*heading, 1.25);
    QLabel *name = wrappedLabel(_customerName, u"diagnosticOrderPatientName"_s);
    setTitleFont(*name, 1.1);
    QLabel *note = wrappedLabel(kNote, u"diagnosticOrderNote"_s);
    setTone(note, ColourRole::MutedText);

    _loadingBar = new BusyBar;
    _loadingBar->setObjectName(u"diagnosticOrderLoading"_s);
    _loadingBar->setFixedHeight(4);

    QWidget *testEntry = _buildTestRow();
    // Made once here and shared by the rows, so adding a test does not draw the icon again.
    _removeIcon = signIcon(Sign::Close, paletteColour(ColourRole::Danger));
    _testRows = new QVBoxLayout;
    _testRows->setContentsMargins(0, 0, 0, 0);
    _testRows->setSpacing(2);
    QWidget *rows = layout::panel(u"diagnosticOrderTests"_s, _testRows);

    _summary = wrappedLabel({}, u"diagnosticOrderSummary"_s);
    QFont bold = _summary->font();
    bold.setBold(true);
    _summary->setFont(bold);

    _instructionsController = new QPlainTextEdit;
    _instructionsController->setObjectName(u"diagnosticOrderInstructions"_s);
    // Tab moves on to the next control instead of typing a tab character into the instructions.
    _instructionsController->setTabChangesFocus(true);
    setFieldLook(_instructionsController);
    QLabel *instructionsLabel = fieldLabel(
        u"टेस्ट के निर्देश (वैकल्पिक)"_s, u"diagnosticOrderInstructionsLabel"_s, _instructionsController);
    new PlainTextLimit(_instructionsController, DiagnosticOrderLimits::instructions);
    // The text is laid out after the edit: the height follows the layout, not the edit.
    connect(_instructionsController->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { _fitSize(); });

    _form = layout::panel(
        u"diagnosticOrderForm"_s,
        layout::column({testEntry, rows, _summary, instructionsLabel, _instructionsController},
                       {.spacing = 8, .margins = QMargins()}));

    _errorLine = errorLineLabel(u"diagnosticOrderError"_s);
    // As with the wrapped labels, a long message must wrap rather than push the dialog wider.
    _errorLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _reloadButton = new QPushButton(u"क्लिनिक की सूची फिर लोड करें"_s);
    _reloadButton->setObjectName(u"diagnosticOrderReload"_s);
    setButtonLook(_reloadButton, ButtonLook::Outlined);
    _reloadButton->setMinimumSize(
        _reloadButton->fontMetrics().horizontalAdvance(_reloadButton->text()) + 32, 36);
    _reloadButton->setAutoDefault(true);
    connect(_reloadButton, &QPushButton::clicked, this, [this] {
        // Two loads must not overlap, and the catalogue must not be replaced while a save is
        // running.
        if (!_loading && !_saving)
            detach(_load());
    });

    _content = layout::panel(
        u"diagnosticOrderContent"_s,
        layout::column({heading, name, note, _loadingBar, _form, _errorLine,
                        layout::Item(_reloadButton).aligned(Qt::AlignLeft), layout::stretch(0)},
                       {.spacing = 8, .margins = QMargins(0, 0, 4, 0)}));
    _scroll = formScrollArea(u"diagnosticOrderScroll"_s, _content);

    _cancelButton = new QPushButton(u"रद्द करें"_s);
    _cancelButton->setObjectName(u"diagnosticOrderCancel"_s);
    setButtonLook(_cancelButton, ButtonLook::Outlined);
    _cancelButton->setMinimumSize(96, 40);
    _cancelButton->setAutoDefault(true);
    // Goes through the override of `reject`, which refuses to close during a save.
    connect(_cancelButton, &QPushButton::clicked, this, &DiagnosticOrderDialog::reject);
    _sendButton = new BusyButton(u"टेस्ट के लिए भेजें"_s);
    _sendButton->setObjectName(u"diagnosticOrderSend"_s);
    _sendButton->setBusyLabel(u"पर्चा भेज रहे हैं…"_s);
    _sendButton->setIcon(signIcon(Sign::Flask, paletteColour(ColourRole::OnAccent)));
    setButtonLook(_sendButton, ButtonLook::Primary, ColourRole::Accent);
    _sendButton->setAutoDefault(true);
    connect(_sendButton, &QPushButton::clicked, this, [this] { detach(_save()); });

    layout::set(this,
                layout::column({layout::Item(_scroll).stretched(1),
                                layout::row({layout::stretch(0), _cancelButton, _sendButton})},
                               {.spacing = 12, .margins = {}}));

    // No button is left as the dialog's default, in keeping with `keyPressEvent`: Enter should
    // reach "send" only when that button has the focus.
    for (QPushButton *button :
         {_reloadButton, _cancelButton, static_cast<QPushButton *>(_sendButton)})
        button->setDefault(false);

    // The dialog's size is fixed from the window's, so it has to hear when the window is resized.
    // Qt drops the filter by itself when the dialog is destroyed.
    if (_window)
        _window->installEventFilter(this);
    // Runs only after the widgets above exist, because it and `_fitSize` use them without null
    // checks.
    _refresh();
    // The catalogue is asked for at once; sending waits for it.
    detach(_load());
}

DiagnosticOrderDialog::~DiagnosticOrderDialog() = default;

// Builds the entry field with its add button and the suggestion list. Typing, Enter, the button
// and a picked suggestion are wired here; the last three end in `_add`, so a suggested name passes
// the same check as a typed one.
QWidget *DiagnosticOrderDialog::_buildTestRow()
{
    _testController = new QLineEdit;
    _testController->setObjectName(u"diagnosticOrderTestField"_s);
    setFieldLook(_testController);
    _testController->setMinimumHeight(36);
    _testController->setValidator(
        new CharacterLimitValidator(DiagnosticOrderLimits::nameLength, _testController));
    QLabel *label
        = fieldLabel(u"टेस्ट खोजें या नाम लिखें"_s, u"diagnosticOrderTestLabel"_s, _testController);
    _addButton = new QPushButton(u"जोड़ें"_s);
    _addButton->setObjectName(u"diagnosticOrderAdd"_s);
    setButtonLook(_addButton, ButtonLook::Outlined);
    _addButton->setMinimumSize(72, 36);
    _addButton->setAutoDefault(true);
    _addButton->setDefault(false);
    QWidget *box = layout::panel(
        u"diagnosticOrderTestEntry"_s,
        layout::column(
            {label, layout::row({layout::Item(_testController).stretched(1), _addButton})},
            {.spacing = 2, .margins = QMargins()}));

    _suggestionModel = new QStandardItemModel(this);
    _completer = new QCompleter(_suggestionModel, this);
    // The model already holds just the matches that `_updateSuggestions` put there; the completer
    // must show them as they are and not filter them again by prefix.
    _completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // Attached with `setWidget` rather than `QLineEdit::setCompleter`, so the field does not drive
    // the completer itself: the list opens when `_updateSuggestions` calls `complete`.
    _completer->setWidget(_testController);
    QAbstractItemView *popup = _completer->popup();
    popup->setObjectName(u"diagnosticOrderSuggestions"_s);
    // A view does not own its delegate, so the popup is made its parent to have it deleted along
    // with the list.
    popup->setItemDelegate(new SuggestionDelegate(popup));
    popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As many two-line rows as fit in the list's height; the rest scroll.
    _completer->setMaxVisibleItems(
        std::max(1, (kSuggestionListHeight - 6) / SuggestionDelegate::rowHeight(popup->font())));
    connect(_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
            [this](const QModelIndex &index) {
                _completer->popup()->hide();
                _add(index.data(Qt::DisplayRole).toString());
            });
    // `textChanged` also fires when the code changes the text, so the `clear` in `_add` refreshes
    // the list too.
    connect(_testController, &QLineEdit::textChanged, this, [this] { _updateSuggestions(); });
    connect(_testController, &QLineEdit::returnPressed, this, [this] {
        // The completer hands this Enter to the field before it takes the highlighted
        // suggestion itself: the suggestion wins, and the typed text is not added as well.
        const QAbstractItemView *list = _completer->popup();
        // A visible list alone is not enough: with no row highlighted, Enter adds the typed text.
        if (list->isVisible() && list->currentIndex().isValid())
            return;
        _add(_testController->text());
    });
    connect(_addButton, &QPushButton::clicked, this, [this] { _add(_testController->text()); });
    return box;
}

// Makes the row for one chosen test; the caller places it in `_testRows`, at the position the name
// has in `_tests`.
QWidget *DiagnosticOrderDialog::_testRow(const QString &name)
{
    auto *row = new QWidget;
    row->setObjectName(u"diagnosticOrderTest"_s);
    // Only a name too long for one line wraps: a wrapping label is laid out again at every
    // turn of the dialog's layout, which thirty of them would make slow to add to.
    auto *nameLine = new QLabel(name);
    // The name can be anything the doctor typed, so characters that look like markup are shown
    // literally.
    nameLine->setTextFormat(Qt::PlainText);
    nameLine->setObjectName(u"diagnosticOrderTestName"_s);
    if (nameLine->fontMetrics().horizontalAdvance(name) > kOneLineName) {
        nameLine->setWordWrap(true);
        nameLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    auto *price = new QLabel(chosenTestPriceLine(_price(name)));
    price->setTextFormat(Qt::PlainText);
    // `_refreshPrices` finds the label by this object name.
    price->setObjectName(u"diagnosticOrderTestPrice"_s);
    setTone(price, ColourRole::MutedText);
    auto *remove = new QPushButton;
    // `_refresh` finds the button by this object name to switch it off during a save.
    remove->setObjectName(u"diagnosticOrderRemoveTest"_s);
    setButtonLook(remove, ButtonLook::Link);
    remove->setIcon(_removeIcon);
    remove->setToolTip(u"टेस्ट हटाएँ"_s);
    remove->setAccessibleName(u"टेस्ट हटाएँ"_s);
    remove->setMinimumSize(36, 36);
    remove->setAutoDefault(true);
    remove->setDefault(false);
    remove->setEnabled(!_saving);
    // Captures the row and not its index, since indexes shift: once the first of three rows is
    // gone, the third has index 1.
    connect(remove, &QPushButton::clicked, this, [this, row] { _remove(row); });
    layout::set(
        row,
        layout::row({layout::Item(layout::column({nameLine, price}, {.spacing = 0, .margins = {}}))
                         .stretched(1),
                     layout::Item(remove).aligned(Qt::AlignVCenter)},
                    {.spacing = {}, .margins = QMargins(4, 2, 0, 2)}));
    return row;
}

// Looked up by name on each call instead of being stored with the test, so a reloaded catalogue
// can change the price of a test that was already chosen.
std::optional<qint64> DiagnosticOrderDialog::_price(const QString &name) const
{
    return _prepared.price(name);
}

// Decides both whether the send button is enabled and whether `_save` goes ahead. With three tests
// chosen after a failed load it is still false, and turns true once a reload succeeds.
bool DiagnosticOrderDialog::canSend() const
{
    return !_saving && !_loading && _catalogLoaded && !_tests.isEmpty();
}

// Fetches the catalogue, at opening and again from the reload button. Chosen tests are kept across
// a reload. If the reload fails, the previous catalogue stays in place for suggestions and prices,
// but `_catalogLoaded` is false and sending is off.
QCoro::Task<> DiagnosticOrderDialog::_load()
{
    if (!_shown())
        co_return;
    // The dialog can be destroyed while the load is awaited; the guard then turns null.
    const QPointer<DiagnosticOrderDialog> guard(this);
    _loading = true;
    _catalogLoaded = false;
    _error.reset();
    _refresh();
    auto loading = attempt(_loadCatalog);
    Outcome<ValueList> loaded = co_await loading;
    // The guard has to be tested first, because `_shown` is a member and must not be called on a
    // destroyed dialog.
    if (!guard || !_shown())
        co_return;
    if (loaded) {
        // The raw list is kept beside the prepared one because `_save` passes it on with the
        // order.
        _catalog = std::move(loaded).value();
        _prepared = DiagnosticOrderCatalog(_catalog);
        _catalogLoaded = true;
    } else {
        _error = kLoadFailed;
    }
    _loading = false;
    // Rows added earlier still show the prices of the previous catalogue, or were priced without
    // one.
    _refreshPrices();
    _refresh();
    if (!_saving)
        _testController->setFocus(Qt::OtherFocusReason);
}

// Adds one test, typed or suggested. Blank text changes nothing, and a refused one shows its
// reason and stays in the field to be corrected. An accepted one is stored under the name the
// check returns, which need not be the text as typed.
void DiagnosticOrderDialog::_add(const QString &text)
{
    if (_saving || !_shown())
        return;
    const DiagnosticTestAddition addition = checkDiagnosticTestAddition(_tests, text);
    switch (addition.result) {
    case DiagnosticTestAddition::Result::blank:
        return;
    case DiagnosticTestAddition::Result::refused:
        _error = addition.message;
        _refresh();
        return;
    case DiagnosticTestAddition::Result::added:
        break;
    }
    // The name and its row are both appended at the end, which keeps `_tests` and `_testRows` in
    // step.
    _tests.append(addition.name);
    QWidget *row = _testRow(addition.name);
    _testRows->addWidget(row);
    // Shown now, not on the next turn of the event loop as a layout would.
    row->show();
    // A load failure's text stays until a load succeeds: it is what keeps sending off.
    if (_catalogLoaded)
        _error.reset();
    // This triggers `_updateSuggestions`, which already sees the new test because `_tests` was
    // extended first.
    _testController->clear();
    _testController->setFocus(Qt::OtherFocusReason);
    _refresh();
}

void DiagnosticOrderDialog::_remove(QWidget *row)
{
    if (_saving)
        return;
    // The row's place in the layout is also the place of its name in `_tests`.
    const int index = _testRows->indexOf(row);
    // `indexOf` gives -1 for a row that has already left the layout but still waits for its
    // deletion, so a repeated click removes nothing more.
    if (index < 0 || index >= _tests.size())
        return;
    _tests.removeAt(index);
    // Taken out of the layout at once: the deletion comes later, and until then a leftover entry
    // would shift each index after it.
    _testRows->removeWidget(row);
    row->hide();
    // The press that removes the row is still running inside its button.
    row->deleteLater();
    _refresh();
}

// Sends the order. While it runs, `_saving` blocks adding, removing, reloading and closing by
// Cancel or Escape, so what is on screen matches what was sent.
QCoro::Task<> DiagnosticOrderDialog::_save()
{
    if (!canSend() || !_shown())
        co_return;
    // Text left in the field would be missing from the order without notice: with "CBC" typed but
    // not added, the doctor is asked to add it first and nothing is sent.
    if (!_testController->text().trimmed().isEmpty()) {
        _error = kTypedNotAdded;
        _refresh();
        co_return;
    }
    const QPointer<DiagnosticOrderDialog> guard(this);
    // Set before the wait begins, so a second press on the button fails in `canSend`.
    _saving = true;
    _error.reset();
    _refresh();
    // The save gets its own copies to move from; the dialog's list and catalogue stay intact for a
    // retry.
    QStringList tests = _tests;
    QString instructions = _instructionsController->toPlainText().trimmed();
    ValueList catalog = _catalog;
    auto saving = attempt(_onSave, std::move(tests), std::move(instructions), std::move(catalog));
    Outcome<DiagnosticReferral> saved = co_await saving;
    if (!guard || !_shown())
        co_return;
    _saving = false;
    if (saved) {
        // Stored before `accept`, because the result is read from the dialog once it closes.
        _referral.emplace(std::move(saved).value());
        accept();
        co_return;
    }
    // The chosen tests and the instructions stay for another try.
    _error = stateErrorOr(saved.error(), kOrderSaveFailed);
    _refresh();
}

// Rebuilds the list for the current text and opens or hides it. It runs on each change of the
// text, and a running save yields no suggestions.
void DiagnosticOrderDialog::_updateSuggestions()
{
    const QString text = _testController->text();
    _suggestions
        = _saving ? std::vector<DiagnosticTestSuggestion> {} : _prepared.suggest(text, _tests);
    _suggestionModel->clear();
    for (const DiagnosticTestSuggestion &suggestion : _suggestions) {
        auto *item = new QStandardItem(suggestion.name);
        // The price line travels in its own role, from which the delegate reads it; the display
        // role holds the bare name that is passed to `_add`.
        item->setData(suggestedTestPriceLine(suggestion.pricePaise), kPriceLineRole);
        item->setEditable(false);
        _suggestionModel->appendRow(item);
    }
    QAbstractItemView *popup = _completer->popup();
    // The text can also change while the focus is elsewhere, for example when the add button
    // clears it; the list must not pop up then.
    if (_suggestions.empty() || !_testController->isVisible() || !_testController->hasFocus()) {
        popup->hide();
        return;
    }
    int windowWidth = kOrderDialogWidth;
    if (_window)
        windowWidth = _window->width();
    else if (const QScreen *shown = screen())
        windowWidth = shown->availableGeometry().width();
    // A window 1000 wide gives 560 - 80 = 480, one of 400 gives 320, and one of 200 would give 120
    // and is raised to 160.
    const int width = std::max(160, std::min(windowWidth, kOrderDialogWidth) - kSuggestionInset);
    // The rectangle is in the field's coordinates and as tall as the field, so the list opens
    // along its edge and does not cover the text.
    _completer->complete(QRect(0, 0, width, _testController->height()));
}

void DiagnosticOrderDialog::_refreshPrices()
{
    // Bounded by both counts, so a row without a name, or a name without a row, is never read.
    for (int i = 0; i < _testRows->count() && i < _tests.size(); ++i) {
        QWidget *row = _testRows->itemAt(i)->widget();
        if (auto *price = row ? row->findChild<QLabel *>(u"diagnosticOrderTestPrice"_s) : nullptr)
            price->setText(chosenTestPriceLine(_price(_tests.at(i))));
    }
}

// Derives visibility, enabled state and texts from the current state. It can be called repeatedly
// and belongs after each change of `_loading`, `_saving`, `_error` or `_tests`.
void DiagnosticOrderDialog::_refresh()
{
    _loadingBar->setVisible(_loading);
    _form->setVisible(!_loading);
    // The list is a window of its own and would stay open over a hidden or disabled form.
    if (_loading || _saving)
        _completer->popup()->hide();
    _testController->setEnabled(!_saving);
    _addButton->setEnabled(!_saving);
    _instructionsController->setEnabled(!_saving);
    for (int i = 0; i < _testRows->count(); ++i) {
        if (QWidget *row = _testRows->itemAt(i)->widget()) {
            if (auto *remove = row->findChild<QPushButton *>(u"diagnosticOrderRemoveTest"_s))
                remove->setEnabled(!_saving);
        }
    }
    const ClinicTestSummary summary = _prepared.summary(_tests);
    _summary->setText(clinicTestSummaryText(summary));
    _summary->setVisible(!_tests.isEmpty());
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
    _reloadButton->setVisible(_error.has_value());
    _reloadButton->setEnabled(!_loading && !_saving);
    _cancelButton->setEnabled(!_saving);
    _sendButton->setBusy(_saving);
    _sendButton->setEnabled(canSend());
    // Comes last, since showing or hiding the lines above changes the height to fit.
    _fitSize();
}

// Sizes the instructions field, the scroll area and the dialog, in that order, as each depends on
// the one before. A plain text document reports its height in lines, not pixels: one line counts
// as 2 and six as 4, which at a line spacing of 17 gives 56 and 90 pixels.
void DiagnosticOrderDialog::_fitSize()
{
    // The instructions grow from two lines to four; longer ones scroll.
    const int lines = std::clamp(int(_instructionsController->document()->size().height()),
                                 kInstructionLinesMin, kInstructionLinesMax);
    _instructionsController->setFixedHeight(
        _instructionsController->fontMetrics().lineSpacing() * lines + 22);

    QSize window(kOrderDialogWidth + 2 * kOrderWindowInset, 768);
    if (_window)
        window = _window->size();
    else if (const QScreen *shown = screen())
        window = shown->availableGeometry().size();
    // A window 1000 wide leaves 936, cut to 560; one of 500 gives 436; one of 360 leaves 296,
    // raised to 320.
    const int width = std::clamp(window.width() - 2 * kOrderWindowInset, 320, kOrderDialogWidth);
    const QMargins margins = layout()->contentsMargins();
    // Room for the scroll bar is always set aside, so the text wraps at the same width whether or
    // not the bar shows and the height computed below stays right.
    const int viewport = width - margins.left() - margins.right()
        - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QLayout *inner = _content->layout();
    // The heights just changed (a row, the instructions) are not in the layouts' caches yet,
    // neither in the form's nor in the content's item for the form.
    _form->layout()->invalidate();
    _form->updateGeometry();
    inner->invalidate();
    // Wrapped labels get taller as they get narrower, so the height must be asked for at this very
    // width.
    const int contentHeight = inner->hasHeightForWidth() ? inner->totalHeightForWidth(viewport)
                                                         : inner->totalSizeHint().height();
    // The row is as tall as its tallest button, and a button's minimum may pass its hint.
    const int buttons
        = std::max({_cancelButton->sizeHint().height(), _cancelButton->minimumHeight(),
                    _sendButton->sizeHint().height(), _sendButton->minimumHeight()});
    const int actions = buttons + layout()->spacing();
    // The floor of 200 keeps a usable dialog in a very low window, even if the inset is then lost.
    const int room = std::max(200, window.height() - 2 * kOrderWindowInset);
    // In a window 768 tall there is room for 704. With 52 for the buttons and margins of 9, up to
    // 634 remain: content of 500 is shown whole, content of 900 scrolls.
    const int scroll = std::min(contentHeight, room - actions - margins.top() - margins.bottom());
    _scroll->setFixedHeight(scroll);
    setFixedSize(width, margins.top() + scroll + actions + margins.bottom());
}

// Cancel, Escape and the window's close button come through here. Closing is refused during a
// save, whose outcome would otherwise go unseen.
void DiagnosticOrderDialog::reject()
{
    if (_saving)
        return;
    QDialog::reject();
}

// Both `accept` and `reject` end here. The flag is set first, so that code run by the closing
// already finds the dialog marked as closed.
void DiagnosticOrderDialog::done(int result)
{
    _closed = true;
    _completer->popup()->hide();
    QDialog::done(result);
}

void DiagnosticOrderDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter never sends by surprise: in the test field it adds (handled there); elsewhere it
    // presses only the focused button.
    if (enterPressesFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}

bool DiagnosticOrderDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only reacts to the resize and does not consume it: the window still handles the event
    // itself.
    if (watched == _window && event->type() == QEvent::Resize)
        _fitSize();
    return QDialog::eventFilter(watched, event);
}

// Opens the dialog and waits for it to close. The referral is filled only by a successful save, so
// a cancelled dialog yields none.
QCoro::Task<std::optional<DiagnosticReferral>>
showDiagnosticOrderDialog(QWidget *parent, qint64 tokenNumber, QString customerName,
                          DiagnosticCatalogLoad loadCatalog, DiagnosticOrderSave onSave)
{
    auto *dialog = new DiagnosticOrderDialog(tokenNumber, std::move(customerName),
                                             std::move(loadCatalog), std::move(onSave), parent);
    return openDialog<DiagnosticReferral>(dialog, [dialog] { return dialog->referral(); });
}

} // namespace parvelo
