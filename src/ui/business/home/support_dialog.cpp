/*
 * Builds the support dialog, opens it and waits until it is closed. Each contact row turns its own
 * contact into a link when pressed and hands it to the system's opener, while the dialog stays
 * open. The contacts and the opener's reference are copied into the handlers, so these do not
 * depend on the task's own variables.
 */
#include "ui/business/home/support_dialog.h"

#include "platform/url/url_checks.h"
#include "platform/url/url_opener.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <optional>

namespace parvelo {

namespace {

// The row is made without a parent; it gets one when the dialog's layout takes it in.
QPushButton *contactRow(const QString &objectName, const QIcon &icon, const QString &text)
{
    auto *row = new QPushButton(icon, text);
    row->setObjectName(objectName);
    row->setIconSize(QSize(20, 20));
    setButtonLook(row, ButtonLook::Tile);
    row->setCursor(Qt::PointingHandCursor);
    return row;
}

} // namespace

QCoro::Task<> showSupportDialog(QWidget *parent, SupportContacts contacts,
                                std::reference_wrapper<UrlOpener> urls)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("supportDialog"));
    dialog->setWindowTitle(QStringLiteral("Support / Help"));
    dialog->setMinimumWidth(360);

    const QColor ink = dialog->palette().color(QPalette::WindowText);
    auto *headset = new QLabel;
    headset->setPixmap(signPixmap(Sign::Headset, ink, 28));
    auto *title = new QLabel(QStringLiteral("Support / Help"));
    title->setObjectName(QStringLiteral("supportTitle"));
    setTitleFont(*title);

    auto *intro = new QLabel(
        QStringLiteral("For any technical support or queries, please reach out to us:"));
    intro->setObjectName(QStringLiteral("supportIntro"));
    intro->setWordWrap(true);

    auto *phone = contactRow(QStringLiteral("supportPhone"), signIcon(Sign::Phone, ink),
                             contacts.phoneDisplay());
    // The row shows the display form of the number, but the link is built from the digits. Digits
    // that give no link make the press do nothing. With `dialog` as context the connection ends
    // with the dialog.
    QObject::connect(phone, &QPushButton::clicked, dialog, [urls, digits = contacts.phoneDigits] {
        if (const std::optional<QUrl> url = telephoneUrl(digits))
            openInBackground(urls, *url);
    });

    auto *email
        = contactRow(QStringLiteral("supportEmail"), signIcon(Sign::Email, ink), contacts.email);
    QObject::connect(email, &QPushButton::clicked, dialog, [urls, address = contacts.email] {
        if (const std::optional<QUrl> url = mailtoUrl(address))
            openInBackground(urls, *url);
    });

    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("supportClose"));
    close->setDefault(true);
    // Close takes the same way out as Esc, which QDialog also answers with reject.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);

    layout::set(dialog,
                layout::column({layout::row({headset, layout::Item(title).stretched(1)}), intro,
                                phone, email, layout::Item(close).aligned(Qt::AlignRight)},
                               {.spacing = 12, .margins = {}}));
    // Set after the layout has placed the row in the dialog: Qt remembers the focus widget of a
    // window not yet shown, and a row without a parent would not belong to this one.
    phone->setFocus();

    // Closing is all that matters here: the bool is needed for the call, but the awaited result is
    // ignored.
    auto closing = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    co_await closing;
}

} // namespace parvelo
