/*
 * Redraws a layout of test rows from the stored charges; each remove button only reports its
 * index, so the caller must change the tests and then fill the rows again.
 */
#include "ui/booking/test_charge_rows.h"

#include "models/booking/test_charges.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace parvelo {

using namespace Qt::StringLiterals;

void fillTestChargeRows(QVBoxLayout *rows, const TestCharges &tests, const QString &objectPrefix,
                        const std::function<void(int)> &onRemove)
{
    while (QLayoutItem *item = rows->takeAt(0)) {
        // A refill can be started by the click of a button inside one of these rows, so the row is
        // deleted later, once that click has been handled.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < tests.tests().size(); ++i) {
        const ValueMap &test = tests.tests()[i];
        auto *row = new QWidget;
        row->setObjectName(objectPrefix + u"Test%1"_s.arg(i));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const Value &name = test[u"testName"];
        auto *nameLabel = new QLabel(u"• "_s + (name.isText() ? name.text() : QString()));
        nameLabel->setWordWrap(true);
        line->addWidget(nameLabel, 1);
        line->addWidget(new QLabel(u"₹ "_s + TestCharges::storedPrice(test[u"price"])));
        auto *remove = new QToolButton;
        remove->setObjectName(objectPrefix + u"RemoveTest"_s);
        remove->setText(u"✕"_s);
        remove->setToolTip(u"Remove"_s);
        // The callback is captured by value because the button outlives this call. The index is
        // fixed here and holds only until the tests change.
        QObject::connect(remove, &QToolButton::clicked, remove,
                         [onRemove, i] { onRemove(int(i)); });
        line->addWidget(remove);
        rows->addWidget(row);
    }
}

} // namespace parvelo
