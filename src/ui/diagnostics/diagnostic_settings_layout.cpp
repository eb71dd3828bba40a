// The widgets of the diagnostic settings page: the catalogue tab with its form and rows, and
// the staff tab with one switch per member. What the buttons do lives with the page.

#include "models/billing/billing.h"
#include "platform/async/detach.h"
#include "ui/booking/test_name_suggestions.h"
#include "ui/diagnostics/diagnostic_settings_screen.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/forms/captioned_field.h"
#include "ui/widgets/forms/character_limit_validator.h"
#include "ui/widgets/forms/switch_tile.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <map>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kTestNameLimit = 150;
// New catalogue rows built in one turn of the event loop.
constexpr int kRowsPerTurn = 25;
// At most this many suggested names show under the name field at a time.
constexpr qsizetype kTestSuggestionLimit = 12;

QLabel *settingsLine(const QString &text, const QString &objectName, ColourRole colour)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(textStyle(colour));
    return label;
}

/// A page of `content` that scrolls down when it is taller than the tab.
QScrollArea *settingsScroll(QWidget *content, const QString &objectName)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

QString testNameCounterText(const QString &name)
{
    return u"%1/%2"_s.arg(CharacterLimitValidator::characterCount(name)).arg(kTestNameLimit);
}

} // namespace

QWidget *DiagnosticSettingsScreen::_buildCatalogTab()
{
    auto *content = new QWidget;
    content->setObjectName(u"diagnosticCatalogTab"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    column->addWidget(
        settingsLine(u"केवल क्लिनिक पर उपलब्ध टेस्ट यहाँ जोड़ें। बाकी टेस्ट डॉक्टर लिख सकते हैं, लेकिन उनके "
                     "बिल में यहाँ की फीस नहीं जुड़ेगी।"_s,
                     u"diagnosticCatalogNote"_s, ColourRole::MutedText));

    auto *nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    _name = captionedField(u"diagnosticTestName"_s, u"उपलब्ध टेस्ट का नाम"_s, nameColumn);
    _name->setValidator(new CharacterLimitValidator(kTestNameLimit, _name));
    _nameCounter = new QLabel(testNameCounterText(QString()));
    _nameCounter->setObjectName(u"diagnosticTestNameCounter"_s);
    _nameCounter->setStyleSheet(textStyle(ColourRole::MutedText));
    nameColumn->addWidget(_nameCounter, 0, Qt::AlignRight);
    column->addLayout(nameColumn);
    QCompleter *suggestions = addTestNameSuggestions(_name, kTestSuggestionLimit);
    suggestions->popup()->setObjectName(u"diagnosticTestSuggestions"_s);

    auto *priceColumn = new QVBoxLayout;
    priceColumn->setSpacing(4);
    _price = captionedField(u"diagnosticTestPrice"_s, u"एक टेस्ट की कीमत ₹ (मुफ्त के लिए 0)"_s,
                            priceColumn);
    _price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addLayout(priceColumn);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _save = new QPushButton;
    _save->setObjectName(u"diagnosticTestSave"_s);
    _save->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    _save->setMinimumHeight(36);
    _save->setAutoDefault(false);
    buttons->addWidget(_save, 1);
    _cancel = new QPushButton(u"बदलाव रद्द करें"_s);
    _cancel->setObjectName(u"diagnosticTestCancelEdit"_s);
    _cancel->setStyleSheet(outlinedButtonStyle());
    _cancel->setMinimumHeight(36);
    // The outlined style pads by one pixel only: room around the label, as the save button has.
    _cancel->setMinimumWidth(_cancel->sizeHint().width() + 24);
    _cancel->setAutoDefault(false);
    buttons->addWidget(_cancel);
    column->addLayout(buttons);

    _catalogBusy = new BusyBar;
    _catalogBusy->setObjectName(u"diagnosticCatalogBusy"_s);
    _catalogBusy->setFixedHeight(4);
    column->addWidget(_catalogBusy);

    _error = settingsLine(QString(), u"diagnosticCatalogError"_s, ColourRole::Danger);
    column->addWidget(_error);
    _reload = new QPushButton(u"ताज़ा सूची लोड करें"_s);
    _reload->setObjectName(u"diagnosticCatalogReload"_s);
    _reload->setStyleSheet(outlinedButtonStyle());
    _reload->setAutoDefault(false);
    column->addWidget(_reload, 0, Qt::AlignLeft);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(u"diagnosticCatalogDivider"_s);
    column->addWidget(divider);
    _heading = new QLabel;
    _heading->setObjectName(u"diagnosticCatalogHeading"_s);
    setTitleFont(*_heading, 1.1);
    column->addWidget(_heading);
    _empty = settingsLine(u"अभी कोई टेस्ट सेव नहीं है।"_s, u"diagnosticCatalogEmpty"_s,
                          ColourRole::MutedText);
    column->addWidget(_empty);
    // The rows take their look from here: a style sheet of each of hundreds of rows would
    // be parsed once per row.
    auto *rowsBox = new QWidget;
    rowsBox->setObjectName(u"diagnosticCatalogRows"_s);
    rowsBox->setStyleSheet(
        cardStyle(u"diagnosticTestRow"_s) + outlinedButtonStyle()
        + u" #diagnosticTestRowPrice { %1 }"_s.arg(textStyle(ColourRole::MutedText)));
    _editIcon = signIcon(Sign::Edit, palette().color(QPalette::ButtonText));
    _removeIcon = signIcon(Sign::Close, paletteColour(ColourRole::Danger));
    _rows = new QVBoxLayout(rowsBox);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(6);
    column->addWidget(rowsBox);
    column->addStretch(1);

    connect(_name, &QLineEdit::textChanged, _nameCounter,
            [this](const QString &text) { _nameCounter->setText(testNameCounterText(text)); });
    // Enter moves on to the price; on a highlighted suggestion it also takes that name.
    connect(_name, &QLineEdit::returnPressed, this,
            [this] { _price->setFocus(Qt::TabFocusReason); });
    connect(suggestions, qOverload<const QString &>(&QCompleter::activated), this,
            [this] { _price->setFocus(Qt::TabFocusReason); });
    connect(_price, &QLineEdit::returnPressed, this, [this] { _add(); });
    connect(_save, &QPushButton::clicked, this, [this] { _add(); });
    connect(_cancel, &QPushButton::clicked, this, [this] { _cancelEdit(); });
    connect(_reload, &QPushButton::clicked, this, [this] { detach(_load()); });
    _showItems();
    return settingsScroll(content, u"diagnosticCatalogScroll"_s);
}

QWidget *DiagnosticSettingsScreen::_buildItemRow(const Value &item)
{
    const QString name = item[u"testName"].toText().value_or(QString());
    const qint64 paise = item[u"pricePaise"].toInt().value_or(0);
    auto *row = new QFrame;
    row->setObjectName(u"diagnosticTestRow"_s);
    row->setProperty("testName", name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 8, 8);
    line->setSpacing(8);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(name);
    title->setObjectName(u"diagnosticTestRowName"_s);
    // A wrapped line asks for its height at every width on every pass of the list's layout,
    // which hundreds of rows made slow; a long name is cut at the row's end instead and read
    // whole in its tooltip.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setToolTip(name);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    auto *price = new QLabel(u"₹"_s + paymentMoney(paise));
    price->setObjectName(u"diagnosticTestRowPrice"_s);
    texts->addWidget(price);
    line->addLayout(texts, 1);

    auto *edit
        = new QPushButton(signIcon(Sign::Edit, palette().color(QPalette::ButtonText)), QString());
    edit->setObjectName(u"diagnosticTestRowEdit"_s);
    edit->setToolTip(u"बदलें"_s);
    edit->setAccessibleName(u"बदलें: "_s + name);
    auto *remove = new QPushButton(_removeIcon, QString());
    remove->setObjectName(u"diagnosticTestRowRemove"_s);
    remove->setToolTip(u"अब उपलब्ध नहीं"_s);
    remove->setAccessibleName(u"अब उपलब्ध नहीं: "_s + name);
    for (QPushButton *button : {edit, remove}) {
        button->setFixedSize(40, 36);
        button->setAutoDefault(false);
        button->setEnabled(!_busy);
        line->addWidget(button, 0, Qt::AlignVCenter);
    }
    connect(edit, &QPushButton::clicked, this, [this, item] { _edit(item); });
    connect(remove, &QPushButton::clicked, this, [this, name] { _remove(name); });
    return row;
}

void DiagnosticSettingsScreen::_showItems()
{
    _heading->setText(u"क्लिनिक पर उपलब्ध: "_s + QString::number(_items.size()) + u" टेस्ट"_s);
    _empty->setVisible(_items.empty());

    // A row whose name and price did not change is kept: a save rebuilds nothing but the row
    // it changed.
    for (auto &[key, row] : _itemRows)
        _spareRows.insert_or_assign(key, row);
    _itemRows.clear();
    while (QLayoutItem *item = _rows->takeAt(0))
        delete item;
    _rowCursor = 0;
    ++_rowPass;
    _placeRows();
}

void DiagnosticSettingsScreen::_placeRows()
{

    int built = 0;
    while (_rowCursor < _items.size()) {
        const Value &item = _items[_rowCursor];
        std::pair<QString, qint64> key {item[u"testName"].toText().value_or(QString()),
                                        item[u"pricePaise"].toInt().value_or(0)};
        QWidget *row = nullptr;
        if (const auto spare = _spareRows.find(key); spare != _spareRows.end()) {
            row = spare->second;
            _spareRows.erase(spare);
            for (QPushButton *button : row->findChildren<QPushButton *>())
                button->setEnabled(!_busy);
        } else {
            if (built == kRowsPerTurn)
                break;
            row = _buildItemRow(item);
            ++built;
        }
        _rows->addWidget(row);
        row->show();
        _itemRows.emplace(std::move(key), row);
        ++_rowCursor;
    }
    if (_rowCursor < _items.size()) {
        // Hundreds of new rows are built a few at a time, so the page keeps answering while
        // a long catalogue first shows; the rows still to be placed wait out of sight.
        for (const auto &[key, spare] : _spareRows)
            spare->hide();
        QTimer::singleShot(0, this, [this, pass = _rowPass] {
            if (pass == _rowPass)
                _placeRows();
        });
        return;
    }
    for (const auto &[key, gone] : _spareRows) {
        gone->hide();
        // The click that removed the row may still be running inside it.
        gone->deleteLater();
    }
    _spareRows.clear();
}

QWidget *DiagnosticSettingsScreen::_buildStaffTab()
{
    _staffStates = new PageStates({.loadingPage = u"diagnosticStaffLoading"_s,
                                   .loadingIndicator = u"diagnosticStaffSpinner"_s,
                                   .messagePage = u"diagnosticStaffMessagePage"_s,
                                   .message = u"diagnosticStaffMessage"_s,
                                   .messageColour = ColourRole::Danger});
    _staffStates->setObjectName(u"diagnosticStaffTab"_s);

    auto *content = new QWidget;
    content->setObjectName(u"diagnosticStaffList"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->addWidget(
        settingsLine(u"जिस स्टाफ को अनुमति देंगे, वह टेस्ट पर्चे देख और प्रिंट कर सकेगा, तय कीमत पर बिल निकाल "
                     "सकेगा और टेस्ट पूरे होने पर मरीज को उसी टोकन से वापस कतार में रख सकेगा।"_s,
                     u"diagnosticStaffNote"_s, ColourRole::MutedText));
    _noStaff = settingsLine(u"पहले Staff & Medical → Staff में स्टाफ जोड़ें।"_s, u"diagnosticStaffNone"_s,
                            ColourRole::Text);
    column->addWidget(_noStaff);
    _staffRows = new QVBoxLayout;
    _staffRows->setSpacing(6);
    column->addLayout(_staffRows);
    _staffBusy = new BusyBar;
    _staffBusy->setObjectName(u"diagnosticStaffBusy"_s);
    _staffBusy->setFixedHeight(4);
    column->addWidget(_staffBusy);
    column->addStretch(1);

    _staffList = settingsScroll(content, u"diagnosticStaffScroll"_s);
    _staffStates->addPage(_staffList);
    return _staffStates;
}

SwitchTile *DiagnosticSettingsScreen::_buildStaffRow(const DiagnosticStaffRow &row)
{
    auto *tile = new SwitchTile(row.name, row.phoneE164);
    tile->setObjectName(u"diagnosticStaffSwitch"_s);
    tile->setProperty("phoneE164", row.phoneE164);
    tile->setChecked(row.enabled);
    // The switch shows the stored grant: a press asks for the write and the switch turns
    // when the written grant arrives.
    connect(tile, &QAbstractButton::clicked, this,
            [this, tile, phone = row.phoneE164](bool checked) {
                const QSignalBlocker still(tile);
                tile->setChecked(!checked);
                detach(_setStaff(phone, checked));
            });
    return tile;
}

void DiagnosticSettingsScreen::_showStaff()
{
    if (!_staff)
        return;
    switch (_staff->phase()) {
    case DiagnosticStaffSession::Phase::loading:
        _staffStates->showLoading();
        return;
    case DiagnosticStaffSession::Phase::failed:
        _staffStates->showMessage(u"स्टाफ की अनुमति लोड नहीं हुई। स्क्रीन दोबारा खोलें।"_s);
        return;
    case DiagnosticStaffSession::Phase::ready:
        break;
    }
    const std::vector<DiagnosticStaffRow> &rows = _staff->rows();
    if (rows != _shownStaff) {
        // A tile whose member and name stay keeps its place and its keyboard focus, and only
        // turns to the stored grant.
        std::map<QString, SwitchTile *> kept;
        for (std::size_t index = 0; index < _staffTiles.size(); ++index)
            kept.emplace(_shownStaff[index].phoneE164, _staffTiles[index]);
        while (QLayoutItem *item = _staffRows->takeAt(0))
            delete item;
        std::vector<SwitchTile *> tiles;
        for (const DiagnosticStaffRow &row : rows) {
            SwitchTile *tile = nullptr;
            if (const auto found = kept.find(row.phoneE164);
                found != kept.end() && found->second->title() == row.name) {
                tile = found->second;
                kept.erase(found);
                const QSignalBlocker still(tile);
                tile->setChecked(row.enabled);
            } else {
                tile = _buildStaffRow(row);
            }
            _staffRows->addWidget(tile);
            tiles.push_back(tile);
        }
        for (const auto &[phone, gone] : kept) {
            gone->hide();
            // The click that led here may still be running inside it.
            gone->deleteLater();
        }
        _staffTiles = std::move(tiles);
        _shownStaff = rows;
    }
    _noStaff->setVisible(rows.empty());
    _staffBusy->setVisible(_busy);
    for (SwitchTile *tile : _staffTiles)
        tile->setEnabled(!_busy);
    _staffStates->showPage(_staffList);
}

} // namespace parvelo
