#include "ui/staff/staff_page_parts.h"

#include "ui/theme/palette.h"
#include "ui/theme/style_sheet.h"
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
    auto *bar = new QWidget;
    bar->setObjectName(prefix + u"Bar"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        u"#%1 { background: %2; }"_s.arg(bar->objectName(), cssColour(ColourRole::Accent)));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 16, 6);
    auto *back = new QPushButton(u"←"_s);
    back->setObjectName(prefix + u"Back"_s);
    back->setToolTip(u"Back"_s);
    back->setAccessibleName(u"Back"_s);
    back->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    back->setAutoDefault(false);
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *navigator = Navigator::of(page))
            navigator->pop();
    });
    row->addWidget(back);
    auto *label = new QLabel(title);
    label->setObjectName(prefix + u"Title"_s);
    label->setStyleSheet(textStyle(ColourRole::OnAccent));
    setTitleFont(*label, 1.3);
    row->addWidget(label, 1);
    return bar;
}

QLineEdit *captionedField(const QString &objectName, const QString &caption, QVBoxLayout *column)
{
    auto *label = new QLabel(caption);
    label->setObjectName(objectName + u"Label"_s);
    column->addWidget(label);
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(caption);
    field->setMinimumHeight(34);
    field->setStyleSheet(inputFieldStyle(false));
    label->setBuddy(field);
    column->addWidget(field);
    return field;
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
