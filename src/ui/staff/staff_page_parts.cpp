#include "ui/staff/staff_page_parts.h"

#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Blanks around a number are trimmed before it is checked, so they do not count towards the
// ten characters: a plain maximum length would cut the last digit of a number pasted with a
// blank before it.
class MobileLengthValidator final : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &) const override
    {
        return mobileLength(input) <= kMobileLength ? Acceptable : Invalid;
    }
};

} // namespace

QWidget *staffPageBar(QWidget *page, const QString &title, const QString &prefix)
{
    return pageBar(page, prefix, title).bar;
}

void makeMobileField(QLineEdit *field)
{
    field->setValidator(new MobileLengthValidator(field));
    field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
}

qsizetype mobileLength(const QString &text)
{
    return text.trimmed().size();
}

} // namespace parvelo
