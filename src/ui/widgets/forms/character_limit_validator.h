#pragma once

#include <QValidator>

namespace parvelo {

/// Refuses any edit that would leave a field longer than `limit` characters as the user sees
/// them (grapheme clusters): a Devanagari syllable counts once, not per UTF-16 unit, which
/// QLineEdit::maxLength would count.
class CharacterLimitValidator final : public QValidator
{
    Q_OBJECT

public:
    explicit CharacterLimitValidator(int limit, QObject *parent = nullptr);

    int limit() const { return _limit; }
    State validate(QString &input, int &position) const override;

    /// The number of characters in `text` as the user sees them.
    static qsizetype characterCount(const QString &text);

private:
    int _limit;
};

} // namespace parvelo
