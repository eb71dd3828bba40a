#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

/// The words dictation may hear, in the medicine list's spelling, read from the vocabulary
/// file: one word a line ("#" starts a comment), each lower-case word once;
/// a word the model's dictionary lacks carries, after one TAB, its pronunciation as the
/// model's phones separated by single spaces.
class SpeechVocabulary final
{
public:
    struct Word
    {
        /// As the medicine list spells it: "Pantoprazole".
        QString display;
        /// The decoder's word: "pantoprazole".
        QString spoken;
        /// Phones separated by single spaces; empty when the model's dictionary has the word.
        QString phones;
    };

    /// Reads the file at `path` (a resource path included); none, with `failure` naming the
    /// cause and the line, when it is missing, empty or not in its form.
    static std::optional<SpeechVocabulary> read(const QString &path, QString *failure);
    static std::optional<SpeechVocabulary> parse(const QByteArray &text, QString *failure);

    const std::vector<Word> &words() const { return _words; }
    /// The display spelling of the decoder's words, separated by single spaces; a word the
    /// vocabulary does not hold is left out, so the field only ever gets the list's spellings.
    QString displayText(const QString &spokenWords) const;

private:
    std::vector<Word> _words;
    QHash<QString, qsizetype> _bySpoken;
};

} // namespace parvelo
