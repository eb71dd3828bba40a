// A multi-line input's length limit: any edit past it, typed, pasted or set, is refused as a
// whole with the caret where the user typed.

#include "ui/widgets/forms/plain_text_limit.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::plain_text_limit_test {
namespace {

TEST(PlainTextLimit, RefusesAnyEditPastTheLimitAsAWhole)
{
    struct Case
    {
        const char *name;
        QString before;
        int at; // the caret
        QString inserted;
        QString after;
        int caret;
    };
    const Case cases[] = {
        {"up to the limit", u"abcdefgh"_s, 8, u"ij"_s, u"abcdefghij"_s, 10},
        {"one past it, at the end", u"abcdefghij"_s, 10, u"k"_s, u"abcdefghij"_s, 10},
        {"a paste in the middle", u"abcdefgh"_s, 3, u"xyz"_s, u"abcdefgh"_s, 3},
        // Counted in UTF-16 units, as the services that receive the text count it.
        {"a character outside the basic plane", u"abcdefghi"_s, 9, u"😀"_s, u"abcdefghi"_s, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit edit;
        auto *limit = new PlainTextLimit(&edit, 10);
        QSignalSpy edited(limit, &PlainTextLimit::edited);
        edit.setPlainText(c.before);
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(c.at);
        edit.setTextCursor(cursor);
        edited.clear();
        edit.insertPlainText(c.inserted);
        EXPECT_EQ(edit.toPlainText(), c.after);
        EXPECT_EQ(edit.textCursor().position(), c.caret);
        EXPECT_EQ(edited.count(), c.after != c.before ? 1 : 0);
    }
}

TEST(PlainTextLimit, CutsATooLongStartingTextAndRefusesOneSetFromOutside)
{
    QPlainTextEdit edit(QString(12, u'a'));
    PlainTextLimit limit(&edit, 10);
    EXPECT_EQ(edit.toPlainText(), QString(10, u'a'));
    edit.setPlainText(u"short"_s);
    edit.setPlainText(QString(11, u'b'));
    EXPECT_EQ(edit.toPlainText(), u"short"_s);
}

} // namespace
} // namespace parvelo::plain_text_limit_test
