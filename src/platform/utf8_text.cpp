/*
 * Decodes UTF-8 by the plain route unless the input opens with the bytes of U+FEFF, which need a
 * decoder told to keep them.
 */
#include "platform/utf8_text.h"

#include <QStringDecoder>

namespace parvelo {

QString textFromUtf8(QByteArrayView utf8)
{
    if (!utf8.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8);
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless
                               | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

} // namespace parvelo
