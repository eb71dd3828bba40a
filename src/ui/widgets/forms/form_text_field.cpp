/*
 * Assembles a captioned form input as a single-line edit or a multi-line box, chosen by the
 * requested line count. The builder sets exactly one of the two pointers, and the accessors test
 * the line pointer to pick the widget. Both kinds report edits through the same callback and share
 * the caption, error line and panel.
 */
#include "ui/widgets/forms/form_text_field.h"

#include "ui/theme/look.h"
#include "ui/widgets/forms/plain_text_limit.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace parvelo {

QString FormTextField::text() const
{
    return line ? line->text() : box->toPlainText();
}

void FormTextField::setText(const QString &value) const
{
    // Both kinds also report changes made in code, so a new value set here reaches the edited
    // callback. A value past the limit is cut to fit in a line but refused whole in a box, which
    // keeps its former text.
    if (line)
        line->setText(value);
    else
        box->setPlainText(value);
}

QWidget *FormTextField::input() const
{
    return line ? static_cast<QWidget *>(line) : box;
}

FormTextField makeFormTextField(const FormTextFieldSpec &spec, QObject *context,
                                std::function<void(const QString &)> edited,
                                std::function<void()> enter)
{
    FormTextField field;
    field.label = spec.label;
    field.caption = new QLabel(spec.label);
    field.caption->setObjectName(spec.objectName + QStringLiteral("Label"));
    field.caption->setTextFormat(Qt::PlainText);
    if (spec.lines <= 1) {
        field.line = new QLineEdit;
        field.line->setObjectName(spec.objectName);
        field.line->setMaxLength(spec.limit);
        if (spec.dialable)
            field.line->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        setFieldLook(field.line);
        QObject::connect(field.line, &QLineEdit::textChanged, context, edited);
        QObject::connect(field.line, &QLineEdit::returnPressed, context, enter);
    } else {
        field.box = new QPlainTextEdit;
        field.box->setObjectName(spec.objectName);
        field.box->setTabChangesFocus(true);
        const QFontMetrics metrics(field.box->font());
        // With a line spacing of 18, three lines give 18 * 3 + 16 = 70 pixels.
        field.box->setFixedHeight(metrics.lineSpacing() * spec.lines + 16);
        setFieldLook(field.box);
        // The limiter is a child of the box and goes with it. The enter callback is not connected
        // here, as Enter starts a new line in a box.
        auto *limit = new PlainTextLimit(field.box, spec.limit);
        QObject::connect(limit, &PlainTextLimit::edited, context, edited);
    }
    field.caption->setBuddy(field.input());
    field.error = errorLineLabel(spec.objectName + QStringLiteral("Error"));
    field.panel = layout::panel(spec.objectName + QStringLiteral("Field"),
                                layout::column({field.caption, field.input(), field.error},
                                               {.spacing = 4, .margins = QMargins(0, 0, 0, 0)}));
    return field;
}

} // namespace parvelo
