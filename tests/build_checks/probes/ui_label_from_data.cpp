// Labels made from a customer's name: the first is shown as plain text, the second is left at
// Qt::AutoText.
#include <QLabel>
#include <QString>

namespace parvelo {

QLabel *plainName(const QString &name)
{
    auto *label = new QLabel(name);
    // Typed by the customer.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *richName(const QString &name)
{
    auto *label = new QLabel(name);
    label->setWordWrap(true);
    return label;
}

QLabel *ownText()
{
    return new QLabel(QStringLiteral("Name"));
}

} // namespace parvelo
