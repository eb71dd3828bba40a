/*
 * Reads the administrator's phone and offers it in a dialog with a call button. contactSupport()
 * awaits the phone, checks that its page is still open, and then either reports the failure in a
 * snack bar or awaits showAdminContactDialog(). That second task finishes only when the dialog
 * closes, so the opener reference has to stay valid until then.
 */
#include "ui/business/access/admin_contact_dialog.h"

#include "platform/url/url_checks.h"
#include "platform/url/url_opener.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace parvelo {

QCoro::Task<> showAdminContactDialog(QWidget *parent, QString phone,
                                     std::reference_wrapper<UrlOpener> urls)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("adminContactDialog"));
    dialog->setWindowTitle(QStringLiteral("Administrator contact"));
    dialog->setMinimumWidth(320);
    auto *layout = new QVBoxLayout(dialog);
    layout->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("Administrator contact"));
    title->setObjectName(QStringLiteral("adminContactTitle"));
    setTitleFont(*title);
    layout->addWidget(title);

    auto *number = new QLabel(phone);
    number->setObjectName(QStringLiteral("adminContactPhone"));
    // Plain text keeps a stored number that contains markup from being rendered as rich text.
    number->setTextFormat(Qt::PlainText);
    number->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(number);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("adminContactClose"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(close);
    auto *call = new QPushButton(QStringLiteral("Call administrator"));
    call->setObjectName(QStringLiteral("adminContactCall"));
    call->setDefault(true);
    // The number is whatever the administrators stored: only digits with an optional "+"
    // become a "tel:" link, so no other text reaches the system's dialler.
    QObject::connect(call, &QPushButton::clicked, dialog, [urls, phone] {
        // A number that gives no URL makes the click do nothing. This handler does not close the
        // dialog in either case.
        if (const std::optional<QUrl> url = telephoneUrl(phone))
            openInBackground(urls, *url);
    });
    buttons->addWidget(call);
    layout->addLayout(buttons);
    call->setFocus();

    // The result is a constant and is dropped; the await serves only to wait until the dialog
    // closes.
    auto closing = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    co_await closing;
}

QCoro::Task<> contactSupport(QWidget *context, AdminNoticeService notices,
                             std::reference_wrapper<UrlOpener> urls)
{
    // The page can be destroyed while the phone is being read; the QPointer then turns null
    // instead of dangling.
    const QPointer<QWidget> page(context);
    auto reading = notices.adminContactPhone();
    const std::optional<QString> phone = co_await reading;
    // A page object may still exist after it has left its navigator, so a non-null pointer alone
    // is not enough.
    if (!page || !BusinessAccessScope::isScreenOpen(page.data()))
        co_return;
    if (!phone) {
        showSnackBar(page.data(),
                     QStringLiteral("Could not load administrator contact. Check your "
                                    "connection and retry."),
                     SnackBarKind::Error);
        co_return;
    }
    // The dialog's parent is the window, not the page, and `page` is not used after this point.
    auto showing = showAdminContactDialog(page->window(), *phone, urls);
    co_await showing;
}

} // namespace parvelo
