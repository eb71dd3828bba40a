// The shared rupee field: each page's rule for what may be typed holds, and the "₹" before the
// field leads to it.

#include "ui/widgets/forms/money_field.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::money_field_test {
namespace {

TEST(MoneyField, KeepsThePagesOwnRuleForWhatMayBeTyped)
{
    // One page lets commas reach its parser so the parser can name the mistake; the other
    // refuses them at the key.
    const QRegularExpression commasReachTheParser(u"[0-9.,\\s]*"_s);
    const QRegularExpression onePointOnly(u"[0-9]*\\.?[0-9]*"_s);
    struct Case
    {
        const char *name;
        const QRegularExpression &rule;
        QString typed;
        QString kept;
    };
    const Case cases[] = {
        {"a comma, where the parser names it", commasReachTheParser, u"1,250"_s, u"1,250"_s},
        {"a comma, where it is refused", onePointOnly, u"1,250"_s, u"1250"_s},
        {"a second point", onePointOnly, u"12.5.0"_s, u"12.50"_s},
        {"letters under either rule", commasReachTheParser, u"12ab"_s, u"12"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QLineEdit> field(moneyField(u"price"_s, u"Price"_s, c.rule));
        QTest::keyClicks(field.get(), c.typed);
        EXPECT_EQ(field->text(), c.kept);
        EXPECT_EQ(field->objectName(), u"price"_s);
        EXPECT_EQ(field->accessibleName(), u"Price"_s);
    }
}

TEST(MoneyField, TheRupeeBeforeTheFieldLeadsToIt)
{
    QWidget holder;
    QLineEdit *field = moneyField(u"price"_s, u"Price"_s, QRegularExpression(u"[0-9]*"_s));
    holder.setLayout(withRupee(field));
    const QList<QLabel *> labels = holder.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), u"₹ "_s);
    EXPECT_EQ(labels.front()->buddy(), field);
    EXPECT_EQ(field->parentWidget(), &holder);
}

} // namespace
} // namespace parvelo::money_field_test
