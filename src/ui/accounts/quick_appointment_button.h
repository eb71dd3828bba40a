#pragma once

#include "ui/theme/look.h"

#include <QPushButton>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>

namespace parvelo {

class UrlOpener;

/// Opens the product web site's public appointment page in the user's browser, where a person
/// asks for an appointment without signing in to this program. Shown on the login page and
/// in the customer's home.
class QuickAppointmentButton final : public QPushButton
{
    Q_OBJECT

public:
    /// `opener` must outlive the button. `look` is the host's look for the button; the filled
    /// accent button by default. `onOpened` runs once the browser took the page.
    explicit QuickAppointmentButton(UrlOpener &opener, ButtonLook look = ButtonLook::Primary,
                                    std::function<void()> onOpened = {}, QWidget *parent = nullptr);

    /// The public appointment page: https, the host of the product web site and
    /// "/appointments.html", worked out once per process.
    static QUrl directoryUri();

    bool isOpening() const { return _opening; }

private:
    QCoro::Task<> _open();
    void _refresh();

    UrlOpener &_opener;
    std::function<void()> _onOpened;
    bool _opening = false;
};

} // namespace parvelo
