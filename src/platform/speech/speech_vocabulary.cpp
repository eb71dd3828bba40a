/*
 * Parses the vocabulary text into a list of words and an index from lower-case spelling to list
 * position, which displayText() uses to turn decoder words back into the list's spelling. Parsing
 * is all or nothing: the first bad line gives up the whole vocabulary, with its number in the
 * failure text.
 */
#include "platform/speech/speech_vocabulary.h"

#include <QFile>
#include <QStringList>

namespace parvelo {

namespace {

// Takes capital letters A to Z only, so "AH" passes and "AH0" does not. The empty piece that a
// doubled space leaves after the split fails too.
bool isPhone(const QString &phone)
{
    if (phone.isEmpty())
        return false;
    for (const QChar c : phone) {
        if (c < u'A' || c > u'Z')
            return false;
    }
    return true;
}

bool hasSpaceOrControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

std::optional<SpeechVocabulary> SpeechVocabulary::read(const QString &path, QString *failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *failure = QStringLiteral("the vocabulary %1 cannot be read").arg(path);
        return std::nullopt;
    }
    return parse(file.readAll(), failure);
}

std::optional<SpeechVocabulary> SpeechVocabulary::parse(const QByteArray &text, QString *failure)
{
    const QString decoded = QString::fromUtf8(text);
    // Bytes that are not UTF-8 decode to replacement characters, which encode differently, so
    // comparing the round trip finds them.
    if (decoded.toUtf8() != text) {
        *failure = QStringLiteral("the vocabulary is not UTF-8 text");
        return std::nullopt;
    }
    SpeechVocabulary vocabulary;
    QStringList lines = decoded.split(u'\n');
    // The file ends with a line end; only that last empty piece is not a line.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString &line = lines.at(index);
        const auto refuse = [&](const QString &why) {
            *failure = QStringLiteral("line %1 of the vocabulary %2").arg(index + 1).arg(why);
            return std::nullopt;
        };
        if (line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        if (fields.size() > 2)
            return refuse(QStringLiteral("has more than one TAB"));
        Word word;
        word.display = fields.at(0);
        // A blank line is refused here, since only "#" lines are skipped. A carriage return counts
        // as space, so a bare word with a Windows line end is refused as well.
        if (word.display.isEmpty() || hasSpaceOrControl(word.display))
            return refuse(QStringLiteral("holds no single word"));
        word.spoken = word.display.toLower();
        if (fields.size() == 2) {
            word.phones = fields.at(1);
            const QStringList phones = word.phones.split(u' ');
            // A TAB with nothing after it yields one empty phone and is refused; a word without a
            // pronunciation must have no TAB.
            for (const QString &phone : phones) {
                if (!isPhone(phone))
                    return refuse(QStringLiteral("has a pronunciation that is not phones "
                                                 "separated by single spaces"));
            }
        }
        // Compared in lower case, so "Zinc" and "ZINC" clash: the decoder's word could not tell
        // which spelling to show.
        if (vocabulary._bySpoken.contains(word.spoken))
            return refuse(QStringLiteral("repeats the word \"%1\"").arg(word.spoken));
        // The size before the push is the position the word is about to take, so this must come
        // before the push.
        vocabulary._bySpoken.insert(word.spoken, qsizetype(vocabulary._words.size()));
        vocabulary._words.push_back(std::move(word));
    }
    if (vocabulary._words.empty()) {
        *failure = QStringLiteral("the vocabulary holds no words");
        return std::nullopt;
    }
    return vocabulary;
}

QString SpeechVocabulary::displayText(const QString &spokenWords) const
{
    QStringList shown;
    const QStringList spoken = spokenWords.split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : spoken) {
        // The lookup is case-sensitive and the keys are lower case, so the words passed in must be
        // lower case too.
        const auto found = _bySpoken.constFind(word);
        if (found != _bySpoken.constEnd())
            shown.append(_words[size_t(*found)].display);
    }
    return shown.join(u' ');
}

} // namespace parvelo
