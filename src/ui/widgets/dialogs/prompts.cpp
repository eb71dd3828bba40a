/*
 * Builds two kinds of message dialog in code and waits for them as coroutines: a question answered
 * yes or no, and a longer read-only text with one closing button. Both start from promptDialog,
 * which makes the window and its heading, then add their own text and buttons below it. Button
 * signals end the dialog through accept or reject, and openDialog turns that ending into the
 * awaited result. All signals are connected before the dialog is opened.
 */
#include "ui/widgets/dialogs/prompts.h"

#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/page_parts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace parvelo {

namespace {

/// The tallest a text prompt's box opens; a longer text scrolls inside it.
constexpr int kTallestText = 420;
/// Room for the box's own padding from the style, which the font's measure leaves out.
constexpr int kTextSlack = 16;

struct PromptDialog
{
    QDialog *dialog;
    QVBoxLayout *layout;
};

// Makes the part both prompts share. The layout already belongs to the dialog and holds only the
// title, so whatever the caller adds appears below it in the order added.
PromptDialog promptDialog(QWidget *parent, const Prompt &prompt, double titleScale)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(prompt.objectName);
    dialog->setWindowTitle(prompt.title);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(prompt.title);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(prompt.titleName);
    setTitleFont(*title, titleScale);
    layout->addWidget(title);
    return {dialog, layout};
}

QPushButton *addButton(QDialogButtonBox &box, const PromptButton &button,
                       QDialogButtonBox::ButtonRole role)
{
    QPushButton *pushButton = box.addButton(button.text, role);
    pushButton->setObjectName(button.objectName);
    return pushButton;
}

} // namespace

QCoro::Task<bool> confirm(QWidget *parent, Prompt prompt)
{
    const PromptDialog made = promptDialog(parent, prompt, 1.2);
    QDialog *dialog = made.dialog;
    QVBoxLayout *layout = made.layout;
    auto *text = new QLabel(prompt.text);
    text->setObjectName(prompt.textName);
    // Names and addresses that users typed are shown as they are, never as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMinimumWidth(prompt.textWidth);
    layout->addWidget(text);

    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = addButton(*buttons, prompt.cancel, QDialogButtonBox::RejectRole);
    QPushButton *accept = addButton(*buttons, prompt.accept, QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The chosen button gets the focus as well as the default mark: a focused push button in a
    // dialog acts on Enter itself, so focus left on the other one would reverse the answer.
    QPushButton *enter = prompt.enterCancels ? cancel : accept;
    enter->setDefault(true);
    enter->setFocus();

    // The callback runs only on acceptance, so the optional holds true for yes and stays empty for
    // a rejected, closed or destroyed dialog; value_or then makes that a plain false.
    auto answer = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    const std::optional<bool> accepted = co_await answer;
    co_return accepted.value_or(false);
}

QCoro::Task<> showTextPrompt(QWidget *parent, Prompt prompt)
{
    const PromptDialog made = promptDialog(parent, prompt, 1.3);
    QDialog *dialog = made.dialog;
    QVBoxLayout *layout = made.layout;
    dialog->setMinimumWidth(360);
    layout->setSpacing(12);
    auto *text = new QPlainTextEdit(prompt.text);
    text->setObjectName(prompt.textName);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The box opens as wide as the prompt asks and tall enough for its text, so a few paragraphs
    // read without scrolling; only a longer text scrolls.
    text->ensurePolished();
    text->setMinimumWidth(prompt.textWidth);
    // Width and height that the document margin and the frame take on both sides together. With a
    // margin of 4 and a frame of 1 this is 8 + 2 = 10, so a textWidth of 360 leaves 350 for
    // wrapping the lines.
    const int inset = 2 * int(text->document()->documentMargin()) + 2 * text->frameWidth();
    const QRect lines = QFontMetrics(text->font())
                            .boundingRect(QRect(0, 0, prompt.textWidth - inset, kTallestText),
                                          Qt::TextWordWrap, prompt.text);
    text->setMinimumHeight(std::min(lines.height() + inset + kTextSlack, kTallestText));
    layout->addWidget(text, 1);

    auto *buttons = new QDialogButtonBox;
    // The only button has the reject role, so pressing it ends the dialog the same way as Esc, and
    // only the rejected signal needs connecting.
    QPushButton *close = addButton(*buttons, prompt.accept, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    close->setDefault(true);
    close->setFocus();

    auto closing = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    co_await closing;
}

} // namespace parvelo
