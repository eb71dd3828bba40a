/*
 * Watches a text box and remembers its last accepted text. A change within the limit replaces that
 * copy and is reported; a longer one is undone from it.
 */
#include "ui/widgets/forms/plain_text_limit.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

namespace parvelo {

PlainTextLimit::PlainTextLimit(QPlainTextEdit *edit, int limit)
    : QObject(edit)
    , _edit(edit)
    , _limit(limit)
{
    _accepted = edit->toPlainText().left(limit);
    if (_accepted.size() != edit->toPlainText().size())
        edit->setPlainText(_accepted);
    // Connected after the initial cut, which is therefore not reported as an edit.
    connect(edit, &QPlainTextEdit::textChanged, this, &PlainTextLimit::_onChanged);
}

void PlainTextLimit::_onChanged()
{
    if (_restoring)
        return;
    const QString text = _edit->toPlainText();
    if (text.size() > _limit) {
        // Refuse the edit as a whole, so the caret stays where the user typed.
        const int grown = int(text.size() - _accepted.size());
        // With 200 accepted units and a limit of 200, pasting 5 at position 10 leaves the caret at
        // 15; 15 - 5 puts it back at 10.
        const int position
            = std::clamp(_edit->textCursor().position() - grown, 0, int(_accepted.size()));
        // setPlainText() emits textChanged again; without the flag the restored text would be
        // reported as an edit.
        _restoring = true;
        _edit->setPlainText(_accepted);
        QTextCursor cursor = _edit->textCursor();
        cursor.setPosition(position);
        _edit->setTextCursor(cursor);
        _restoring = false;
        return;
    }
    _accepted = text;
    emit edited(text);
}

} // namespace parvelo
