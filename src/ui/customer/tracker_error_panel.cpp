/*
 * Turns a failure into one of three fixed sentences and shows it above a Retry button. The panel
 * retries nothing itself: it passes the click on as a signal, and its owner has to restart the
 * work and supply the next error.
 */
#include "ui/customer/tracker_error_panel.h"

#include "platform/async/attempt.h"
#include "platform/store/store_exception.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace parvelo {

TrackerErrorPanel::TrackerErrorPanel(QWidget *parent)
    : QWidget(parent)
    , _message(new QLabel)
    , _retry(new QPushButton(u"Retry"_s))
{
    setObjectName(u"trackerError"_s);
    _message->setObjectName(u"trackerErrorMessage"_s);
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    _retry->setObjectName(u"trackerErrorRetry"_s);
    setButtonLook(_retry, ButtonLook::Link);
    _retry->setAutoDefault(true);
    connect(_retry, &QPushButton::clicked, this, &TrackerErrorPanel::retryRequested);
    // The equal stretches above and below keep the text and button in the vertical middle.
    layout::set(this,
                layout::column({layout::stretch(1), _message,
                                layout::Item(_retry).aligned(Qt::AlignHCenter), layout::stretch(1)},
                               {.spacing = 8, .margins = QMargins(8, 8, 8, 8)}));
    // A null error gives the general sentence, so the label is never blank before the owner sets
    // one.
    setError(nullptr);
}

QString TrackerErrorPanel::messageFor(const std::exception_ptr &error)
{
    const std::optional<QString> code
        = readFailure<StoreException>(error, [](const StoreException &e) { return e.code(); });
    // An empty `code` equals neither constant, so a failure without a store code falls through to
    // the general sentence.
    if (code == storecode::permissionDenied)
        return u"Queue access is unavailable. Sign in again or contact the business."_s;
    if (code == storecode::unavailable)
        return u"Unable to connect. Check your internet connection."_s;
    return u"Unable to load live queue updates. Please try again."_s;
}

void TrackerErrorPanel::setError(const std::exception_ptr &error)
{
    _message->setText(messageFor(error));
}

QString TrackerErrorPanel::message() const
{
    return _message->text();
}

} // namespace parvelo
