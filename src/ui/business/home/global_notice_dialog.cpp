/*
 * Reads the administrators' global message and shows it in a dialog, at most once for each flag
 * the caller passes. checkGlobalPopup does the waiting and the checks, then hands the text to
 * showImportantNoticeDialog, which can also be called directly and checks nothing.
 */
#include "ui/business/home/global_notice_dialog.h"

#include "ui/business/access/business_access_scope.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/page_parts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvelo {

QDialog *showImportantNoticeDialog(QWidget *parent, const QString &message)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("importantNoticeDialog"));
    dialog->setWindowTitle(QStringLiteral("Important Notice"));
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setSpacing(12);

    auto *heading = new QHBoxLayout;
    auto *bell = new QLabel;
    bell->setObjectName(QStringLiteral("importantNoticeBell"));
    bell->setPixmap(signPixmap(Sign::Bell, paletteColour(ColourRole::Attention), 28));
    heading->addWidget(bell);
    auto *title = new QLabel(QStringLiteral("Important Notice"));
    title->setObjectName(QStringLiteral("importantNoticeTitle"));
    setTitleFont(*title);
    heading->addWidget(title, 1);
    layout->addLayout(heading);

    // Rich text only for the line height; the administrators' text itself is escaped.
    auto *text = new QLabel(
        QStringLiteral("<div style=\"line-height: 140%; white-space: pre-wrap;\">%1</div>")
            .arg(message.toHtmlEscaped()));
    text->setObjectName(QStringLiteral("importantNoticeMessage"));
    // The pre-wrap style in the markup keeps the message's own line breaks, which rich text would
    // otherwise fold into spaces.
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = text->font();
    font.setPointSizeF(15);
    text->setFont(font);
    layout->addWidget(text);

    auto *understood = new QPushButton(QStringLiteral("Understood"));
    understood->setObjectName(QStringLiteral("importantNoticeUnderstood"));
    understood->setDefault(true);
    QObject::connect(understood, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(understood, 0, Qt::AlignRight);
    understood->setFocus();

    // The dialog deletes itself once closed, so a caller that keeps the returned pointer should
    // hold it in a QPointer. open() returns at once and does not wait for the answer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QCoro::Task<> checkGlobalPopup(QWidget *home, AdminNoticeService notices, bool *noticeShown)
{
    // The home may be destroyed while the message is being read; `notices` is taken by value so
    // that the service lasts through the wait.
    const QPointer<QWidget> guard(home);
    auto reading = notices.globalMessage();
    const std::optional<QString> message = co_await reading;
    // The order matters: `guard` is tested before it is used and before the flag is read, as the
    // flag may live in the home. The flag is tested after the wait, so of two checks running
    // together only the first to return shows the notice.
    if (!message || !guard || !BusinessAccessScope::isScreenOpen(guard.data()) || *noticeShown)
        co_return;
    *noticeShown = true;
    showImportantNoticeDialog(guard.data(), *message);
}

} // namespace parvelo
