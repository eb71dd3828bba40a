#pragma once

#include "platform/value.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

class QVBoxLayout;

namespace parvelo {

/// The clinic's test catalogue as rows of name and price, each with a button to edit the entry
/// and one to remove it. A catalogue runs to hundreds of tests: a row whose name and price did
/// not change is kept from one list to the next, and new rows are built a few at a time.
class DiagnosticCatalogRows final : public QWidget
{
    Q_OBJECT

public:
    explicit DiagnosticCatalogRows(QWidget *parent = nullptr);

    /// Shows `items` (maps of `testName` and `pricePaise`) in their order.
    void showItems(const ValueList &items);
    /// While busy the rows' buttons are off.
    void setBusy(bool busy);

signals:
    void editRequested(const parvelo::Value &item);
    void removeRequested(const QString &testName);

private:
    QWidget *_buildRow(const Value &item);
    void _placeRows();

    ValueList _items;
    bool _busy = false;
    QVBoxLayout *_rows = nullptr;
    /// The rows by the name and price they show.
    std::map<std::pair<QString, qint64>, QWidget *> _itemRows;
    /// Rows of the list shown before, for the rows still to be placed to take up again.
    std::map<std::pair<QString, qint64>, QWidget *> _spareRows;
    std::size_t _rowCursor = 0;
    std::uint64_t _rowPass = 0;
    QIcon _editIcon;
    QIcon _removeIcon;
};

} // namespace parvelo
