#include "ui/widgets/layouts/remembering_column.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::remembering_column_test {
namespace {

const QString kLongText = u"सड़क की मरम्मत और पानी की समस्या, वार्ड 4 के लोगों की ओर से दोबारा"_s;

/// A wrapped label that counts how often its height is measured.
class CountingLabel final : public QLabel
{
public:
    explicit CountingLabel(const QString &text)
        : QLabel(text)
    {
        setWordWrap(true);
    }

    int heightForWidth(int width) const override
    {
        ++measured;
        return QLabel::heightForWidth(width);
    }

    mutable int measured = 0;
};

/// The same parts in a remembering column and in a plain one, so every answer can be compared.
struct Twins
{
    Twins()
    {
        fill(new RememberingColumn(&remembering), rememberingLabel, rememberingButton);
        fill(new QVBoxLayout(&plain), plainLabel, plainButton);
    }

    static void fill(QVBoxLayout *column, CountingLabel *&label, QPushButton *&button)
    {
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(4);
        label = new CountingLabel(kLongText);
        column->addWidget(label);
        button = new QPushButton(u"अभी अंदर बुलाएँ"_s);
        column->addWidget(button);
    }

    /// Both columns' answers at `width` are the same.
    void expectSameAt(int width) const
    {
        SCOPED_TRACE(width);
        EXPECT_EQ(remembering.layout()->heightForWidth(width),
                  plain.layout()->heightForWidth(width));
        EXPECT_EQ(remembering.layout()->minimumHeightForWidth(width),
                  plain.layout()->minimumHeightForWidth(width));
        EXPECT_EQ(remembering.layout()->totalHeightForWidth(width),
                  plain.layout()->totalHeightForWidth(width));
    }

    /// The same change made to both columns.
    void change(const std::function<void(QWidget &, CountingLabel &, QPushButton &)> &what)
    {
        what(remembering, *rememberingLabel, *rememberingButton);
        what(plain, *plainLabel, *plainButton);
    }

    QWidget remembering;
    QWidget plain;
    CountingLabel *rememberingLabel = nullptr;
    CountingLabel *plainLabel = nullptr;
    QPushButton *rememberingButton = nullptr;
    QPushButton *plainButton = nullptr;
};

// A scroll area asks at two widths in turn on every change; a plain box measured its text anew
// at each turn, this column only once for each width.
TEST(RememberingColumnTest, TwoWidthsAskedInTurnAreMeasuredOnceEach)
{
    Twins twins;
    for (int round = 0; round < 5; ++round) {
        twins.expectSameAt(300);
        twins.expectSameAt(120);
    }
    EXPECT_LE(twins.rememberingLabel->measured, 2 * 2);
    EXPECT_GE(twins.plainLabel->measured, 5 * 2);
}

// Whatever changes inside the column reaches its answers at once, as it does a plain box's.
TEST(RememberingColumnTest, ChangesInsideAreSeenAtTheNextQuestion)
{
    const struct
    {
        const char *what;
        std::function<void(QWidget &, CountingLabel &, QPushButton &)> change;
    } cases[] = {
        {"longer text",
         [](QWidget &, CountingLabel &label, QPushButton &) {
             label.setText(kLongText + u' ' + kLongText);
         }},
        {"larger font",
         [](QWidget &, CountingLabel &label, QPushButton &) {
             QFont font = label.font();
             font.setPixelSize(28);
             label.setFont(font);
         }},
        {"a part hidden", [](QWidget &, CountingLabel &, QPushButton &button) { button.hide(); }},
        {"a part added",
         [](QWidget &owner, CountingLabel &, QPushButton &) {
             auto *more = new QLabel(kLongText);
             more->setWordWrap(true);
             owner.layout()->addWidget(more);
             more->show();
         }},
        {"a part taken away",
         [](QWidget &, CountingLabel &, QPushButton &button) { delete &button; }},
        {"other margins",
         [](QWidget &owner, CountingLabel &, QPushButton &) {
             owner.layout()->setContentsMargins(40, 30, 40, 30);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Twins twins;
        twins.remembering.show();
        twins.plain.show();
        const int before = twins.remembering.layout()->heightForWidth(200);
        twins.expectSameAt(200);
        twins.expectSameAt(90);
        twins.change(c.change);
        twins.expectSameAt(200);
        twins.expectSameAt(90);
        EXPECT_NE(twins.remembering.layout()->heightForWidth(200), before);
    }
}

} // namespace
} // namespace parvelo::remembering_column_test
