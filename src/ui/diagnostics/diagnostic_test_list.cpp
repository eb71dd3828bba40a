/*
 * Draws a list of test maps as numbered rows and rebuilds them when the list differs from the one
 * shown. `showTests` compares, clears and refills the column. For each map `_row` picks icon,
 * colours and second line from the one flag `clinicAvailable`.
 */
#include "ui/diagnostics/diagnostic_test_list.h"

#include "models/diagnostics/diagnostic_print_document.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace diagnostic_test_list {

namespace {

const QString kAvailablePrefix = u"क्लिनिक पर उपलब्ध · ₹ "_s;
const QString kOutside = u"बाहर से जाँच कराएँ"_s;

QLabel *line(const QString &objectName, const QString &text, ColourRole colour)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Test names are shown as the doctor typed them, never as markup.
    label->setTextFormat(Qt::PlainText);
    setTone(label, colour);
    label->setText(text);
    return label;
}

} // namespace

} // namespace diagnostic_test_list

DiagnosticTestList::DiagnosticTestList(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"diagnosticDetailTests"_s);
    _rows = layout::set(this, layout::column({}, {.spacing = 6, .margins = QMargins()}));
}

void DiagnosticTestList::showTests(const ValueList &tests)
{
    // Wrapped in a `Value` so the whole list is compared at once; a change in one test rebuilds
    // every row.
    const Value listed(tests);
    if (listed == _shown)
        return;
    _shown = listed;
    // `takeAt` hands over the layout item but not its widget, so both are released here. The
    // widget goes through `deleteLater`, so an old row lives until control returns to the event
    // loop.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (QWidget *row = item->widget())
            row->deleteLater();
        delete item;
    }
    // Raised before each use, so the first row reads "1. " and the third "3. ".
    int position = 0;
    for (const Value &test : tests)
        _rows->addWidget(_row(++position, test));
}

QWidget *DiagnosticTestList::_row(int position, const Value &test)
{
    using namespace diagnostic_test_list;
    // A test whose flag does not read as true gets the outside wording.
    const bool available = test[u"clinicAvailable"].isTrue();
    auto *icon = new QLabel;
    icon->setObjectName(available ? u"diagnosticDetailTestLab"_s
                                  : u"diagnosticDetailTestOutside"_s);
    icon->setPixmap(
        signPixmap(available ? Sign::Microscope : Sign::ArrowForward,
                   paletteColour(available ? ColourRole::Accent : ColourRole::MutedText), 24));
    QLabel *title
        = line(u"diagnosticDetailTestTitle"_s,
               QString::number(position) + u". "_s + test[u"testName"].toText().value_or(QString()),
               ColourRole::Text);
    // The price is read only for an available test; one without an integer `pricePaise` is shown
    // as 0 paise.
    QLabel *subtitle = line(u"diagnosticDetailTestSubtitle"_s,
                            available ? kAvailablePrefix
                                    + diagnosticMoney(test[u"pricePaise"].toInt().value_or(0))
                                      : kOutside,
                            ColourRole::SecondaryText);

    auto *row = layout::panel(
        u"diagnosticDetailTest"_s,
        layout::row(
            {layout::Item(icon).aligned(Qt::AlignTop),
             layout::Item(layout::column({title, subtitle}, {.spacing = 2, .margins = QMargins()}))
                 .stretched(1)},
            {.spacing = 12, .margins = QMargins(0, 2, 0, 2)}));
    return row;
}

} // namespace parvelo
