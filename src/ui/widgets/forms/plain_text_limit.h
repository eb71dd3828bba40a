#pragma once

#include <QObject>
#include <QString>

class QPlainTextEdit;

namespace parvelo {

/// Keeps a multi-line input at most `limit` UTF-16 units long, counted as the stores and
/// services that receive its text count it. An edit that would go past the limit (a key, a
/// paste, a text set from outside) is refused as a whole and the caret stays where the user
/// typed; QPlainTextEdit has no length limit of its own.
class PlainTextLimit final : public QObject
{
    Q_OBJECT

public:
    /// Owned by `edit`; takes the text it holds now as accepted (cut to the limit).
    PlainTextLimit(QPlainTextEdit *edit, int limit);

    int limit() const { return _limit; }

signals:
    /// After every accepted change, with the text as it now stands.
    void edited(const QString &text);

private:
    void _onChanged();

    QPlainTextEdit *_edit;
    int _limit;
    /// The text as last accepted, to put back an edit that went past the limit.
    QString _accepted;
    bool _restoring = false;
};

} // namespace parvelo
