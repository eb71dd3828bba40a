// Names typed by customers and staff reach the screens as they were typed: markup in them is
// shown as its characters, never bold, and never asks for the file of an image.

#include "ui/consultation/diagnostic_order_dialog.h"
#include "ui/diagnostics/diagnostic_catalog_rows.h"
#include "ui/queue/current_token_card.h"
#include "ui/widgets/forms/switch_tile.h"

#include "support/async/wait_until.h"
#include "support/diagnostic_documents.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace parvelo::plain_text_data_test {
namespace {

/// A screen that shows `name`, built and settled.
using Showing = std::function<std::unique_ptr<QWidget>(const QString &name)>;

std::unique_ptr<QWidget> orderDialog(const QString &name)
{
    auto dialog = std::make_unique<DiagnosticOrderDialog>(
        1, name, []() -> QCoro::Task<ValueList> { co_return ValueList {}; },
        [](QStringList, QString, ValueList) -> QCoro::Task<DiagnosticReferral> {
            co_return DiagnosticReferral::fromMap(test::diagnosticReferralDocument());
        });
    dialog->show();
    EXPECT_TRUE(waitUntil([&] { return !dialog->loading(); }));
    // The same text typed as a test's name.
    dialog->findChild<QLineEdit *>(u"diagnosticOrderTestField"_s)->setText(name);
    dialog->findChild<QPushButton *>(u"diagnosticOrderAdd"_s)->click();
    EXPECT_EQ(dialog->tests(), QStringList {name});
    return dialog;
}

std::unique_ptr<QWidget> catalogRows(const QString &name)
{
    auto rows = std::make_unique<DiagnosticCatalogRows>();
    rows->showItems({ValueMap {{u"testName"_s, name}, {u"pricePaise"_s, qint64(15000)}}});
    rows->show();
    EXPECT_TRUE(waitUntil([&] { return rows->findChild<QLabel *>(u"diagnosticTestRowName"_s); }));
    // A name cut at the row's end is read whole in the tooltip, which reads markup too.
    EXPECT_EQ(rows->findChild<QLabel *>(u"diagnosticTestRowName"_s)->toolTip(),
              Qt::convertFromPlainText(name));
    return rows;
}

std::unique_ptr<QWidget> switchTile(const QString &name)
{
    // A staff member's name, as the staff tab of the diagnostic settings lists them.
    auto tile = std::make_unique<SwitchTile>(name, name);
    tile->show();
    return tile;
}

std::unique_ptr<QWidget> currentTokenCard(const QString &name)
{
    // The patient being served, on the live console.
    auto card = std::make_unique<CurrentTokenCard>();
    CurrentTokenCard::Values values;
    values.token = TokenDocument::fromMap(ValueMap {{u"customerName"_s, name},
                                                    {u"customerPhone"_s, u"9876543210"_s},
                                                    {u"tokenNumber"_s, qint64(7)}});
    values.currentToken = 7;
    values.clinical = true;
    card->setValues(values);
    card->show();
    return card;
}

TEST(PlainTextData, EveryScreenShowsATypedNameAsItsCharacters)
{
    const struct
    {
        std::string screen;
        Showing show;
    } screens[] {
        {"test order dialog", orderDialog},
        {"diagnostic catalogue rows", catalogRows},
        {"switch tile", switchTile},
        {"current token card", currentTokenCard},
    };
    for (const QString &name : {u"<b>Ravi</b>"_s, u"<img src=x>"_s, u"Ravi <i>&amp;</i> Sons"_s}) {
        for (const auto &screen : screens) {
            SCOPED_TRACE(screen.screen + " showing " + name.toStdString());
            const std::unique_ptr<QWidget> shown = screen.show(name);
            int showing = 0;
            for (const QLabel *label : shown->findChildren<QLabel *>()) {
                if (!label->text().contains(name))
                    continue;
                ++showing;
                SCOPED_TRACE(label->objectName().toStdString());
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
            EXPECT_GT(showing, 0);
        }
    }
}

} // namespace
} // namespace parvelo::plain_text_data_test
