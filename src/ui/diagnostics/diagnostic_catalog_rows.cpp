#include "ui/diagnostics/diagnostic_catalog_rows.h"

#include "models/billing/billing.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace diagnostic_catalog_rows {

namespace {

// New rows built in one turn of the event loop.
constexpr int kRowsPerTurn = 25;

std::pair<QString, qint64> keyOf(const Value &item)
{
    return {item[u"testName"].toText().value_or(QString()),
            item[u"pricePaise"].toInt().value_or(0)};
}

} // namespace

} // namespace diagnostic_catalog_rows

DiagnosticCatalogRows::DiagnosticCatalogRows(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"diagnosticCatalogRows"_s);
    _editIcon = signIcon(Sign::Edit, palette().color(QPalette::ButtonText));
    _removeIcon = signIcon(Sign::Close, paletteColour(ColourRole::Danger));
    _rows = layout::set(this, layout::column({}, {.spacing = 6, .margins = QMargins()}));
}

void DiagnosticCatalogRows::showItems(const ValueList &items)
{
    _items = items;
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

void DiagnosticCatalogRows::setBusy(bool busy)
{
    _busy = busy;
    for (const auto &[key, row] : _itemRows) {
        for (QPushButton *button : row->findChildren<QPushButton *>())
            button->setEnabled(!_busy);
    }
}

QWidget *DiagnosticCatalogRows::_buildRow(const Value &item)
{
    const auto [name, paise] = diagnostic_catalog_rows::keyOf(item);
    auto *title = new QLabel(name);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(u"diagnosticTestRowName"_s);
    // A wrapped line asks for its height at every width on every pass of the list's layout,
    // which hundreds of rows made slow; a long name is cut at the row's end instead and read
    // whole in its tooltip.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setToolTip(Qt::convertFromPlainText(name));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *price = new QLabel(u"₹"_s + paymentMoney(paise));
    price->setTextFormat(Qt::PlainText);
    price->setObjectName(u"diagnosticTestRowPrice"_s);
    setTone(price, ColourRole::MutedText);

    auto *edit = new QPushButton(_editIcon, QString());
    edit->setObjectName(u"diagnosticTestRowEdit"_s);
    edit->setToolTip(u"बदलें"_s);
    edit->setAccessibleName(u"बदलें: "_s + name);
    auto *remove = new QPushButton(_removeIcon, QString());
    remove->setObjectName(u"diagnosticTestRowRemove"_s);
    remove->setToolTip(u"अब उपलब्ध नहीं"_s);
    remove->setAccessibleName(u"अब उपलब्ध नहीं: "_s + name);
    for (QPushButton *button : {edit, remove}) {
        setButtonLook(button, ButtonLook::Outlined);
        button->setFixedSize(40, 36);
        button->setAutoDefault(false);
        button->setEnabled(!_busy);
    }
    connect(edit, &QPushButton::clicked, this, [this, item] { emit editRequested(item); });
    connect(remove, &QPushButton::clicked, this,
            [this, name = name] { emit removeRequested(name); });

    auto *row = new QFrame;
    row->setObjectName(u"diagnosticTestRow"_s);
    row->setProperty("testName", name);
    setSurface(row, SurfaceLook::Card);
    layout::set(row,
                layout::row({layout::Item(layout::column({title, price},
                                                         {.spacing = 2, .margins = QMargins()}))
                                 .stretched(1),
                             layout::Item(edit).aligned(Qt::AlignVCenter),
                             layout::Item(remove).aligned(Qt::AlignVCenter)},
                            {.spacing = 8, .margins = QMargins(12, 8, 8, 8)}));
    return row;
}

void DiagnosticCatalogRows::_placeRows()
{
    int built = 0;
    while (_rowCursor < _items.size()) {
        const Value &item = _items[_rowCursor];
        std::pair<QString, qint64> key = diagnostic_catalog_rows::keyOf(item);
        QWidget *row = nullptr;
        if (const auto spare = _spareRows.find(key); spare != _spareRows.end()) {
            row = spare->second;
            _spareRows.erase(spare);
            for (QPushButton *button : row->findChildren<QPushButton *>())
                button->setEnabled(!_busy);
        } else {
            if (built == diagnostic_catalog_rows::kRowsPerTurn)
                break;
            row = _buildRow(item);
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

} // namespace parvelo
