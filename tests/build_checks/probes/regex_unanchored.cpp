// Two whole-text checks of an id: the first through anchoredPattern, the second "^…$".
#include <QRegularExpression>
#include <QString>

using namespace Qt::StringLiterals;

namespace parvelo {

bool isAnchoredId(const QString &id)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[A-Za-z0-9_-]{1,128}"_s));
    return pattern.match(id).hasMatch();
}

bool isUnanchoredId(const QString &id)
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9_-]{1,128}$"_s);
    return pattern.match(id).hasMatch();
}

} // namespace parvelo
