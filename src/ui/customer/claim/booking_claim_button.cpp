/*
 * Issues a six-digit code that lets a patient attach a booking to their own app, and shows it for
 * copying. A click runs _issue, which asks for confirmation, calls the server, checks the answer
 * with codeOf and hands the code to _showCode. _busy covers that whole run, so one button has one
 * request or code dialog at a time. A single check, that the button lives and the same user is
 * signed in, is repeated after the waits and passed on to the dialog's copy button.
 */
#include "ui/customer/claim/booking_claim_button.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/snack_bar.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>

#include <chrono>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kCodeContentWidth = 420;
constexpr std::chrono::seconds kCopiedMessageTime {4};

bool isSixAsciiDigits(const QString &text)
{
    if (text.size() != 6)
        return false;
    for (const QChar c : text) {
        // The range is compared by hand because QChar::isDigit also accepts other scripts:
        // "012345" passes, while six Devanagari digits are refused.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

BookingClaimButton::BookingClaimButton(AuthClient &auth, SecureActionCall call, QString queueId,
                                       QString tokenId, QWidget *parent)
    : QPushButton(parent)
    , _auth(auth)
    , _call(std::move(call))
    , _queueId(std::move(queueId))
    , _tokenId(std::move(tokenId))
{
    setObjectName(u"bookingClaimButton"_s);
    setIcon(signIcon(Sign::QrCode, paletteColour(ColourRole::Accent)));
    setButtonLook(this, ButtonLook::Outlined);
    setMinimumHeight(36);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] { detachQuietly(_issue()); });
    _refresh();
}

BookingClaimButton::~BookingClaimButton() = default;

std::optional<QString> BookingClaimButton::codeOf(const ValueMap &answer, const QString &queueId,
                                                  const QString &tokenId)
{
    // The answer must repeat the queue and token asked for, so a code for another booking is not
    // shown. The code has to be text: 123456 sent as a number gives nullopt, and as text a leading
    // zero survives.
    const Value &code = answer.value(u"bookingCode");
    if (answer.value(u"queueId") != Value(queueId) || answer.value(u"tokenId") != Value(tokenId)
        || !code.isText() || !isSixAsciiDigits(code.text()))
        return std::nullopt;
    return code.text();
}

void BookingClaimButton::_refresh()
{
    setText(_busy ? busyLabel : label);
    setEnabled(!_busy);
}

QCoro::Task<> BookingClaimButton::_issue()
{
    // Backs up the disabled button, so that a second call cannot start while one is waiting.
    if (_busy)
        co_return;
    const std::optional<QString> uid = _auth.currentUid();
    if (!uid)
        co_return;
    // These copies live in the coroutine's frame, so the request and the check of its answer use
    // the same ids, without reading members after a wait.
    const QString queueId = _queueId;
    const QString tokenId = _tokenId;
    const QPointer<BookingClaimButton> guard(this);
    // The check captures the client's pointer instead of this, and tests guard first, so the
    // client is not asked once the button is gone.
    AuthClient *auth = &_auth;
    // The button never changes its token (the console builds another for another token), so
    // the press counts while the button lives and the same user is signed in.
    const std::function<bool()> current
        = [guard, auth, uid] { return guard && auth->currentUid() == uid; };
    // Set before the confirmation opens. From here a living button has to reach the reset at the
    // end, or it would stay disabled; the early returns below are taken when the button no longer
    // exists.
    _busy = true;
    _refresh();

    // The Hindi text tells the user to give the code to the patient, who verifies an OTP on the
    // booking's mobile number, which must therefore be right; the code stays the same until the
    // booking is completed or cancelled.
    auto asking
        = confirm(this,
                  {.objectName = u"bookingClaimConfirm"_s,
                   .title = u"मरीज की ऐप में टोकन जोड़ें"_s,
                   .text = u"6 अंकों का कोड मरीज को दें। मरीज बुकिंग वाले मोबाइल का OTP सत्यापित करके टोकन, "
                           u"भुगतान, टेस्ट और पर्चा अपनी ऐप में देख सकेगा। बुकिंग पूरी या रद्द होने तक यही "
                           u"कोड रहेगा। बुकिंग में सही मोबाइल दर्ज होना चाहिए।"_s,
                   .accept = {.text = u"कोड बनाएँ"_s, .objectName = u"bookingClaimConfirmAccept"_s},
                   .cancel = {.text = u"Cancel"_s, .objectName = u"bookingClaimConfirmCancel"_s},
                   .titleName = {},
                   .textName = u"bookingClaimConfirmText"_s,
                   .textWidth = 360,
                   .enterCancels = false});
    const bool confirmed = co_await asking;
    if (!guard)
        co_return;
    std::exception_ptr failure;
    // A cancelled confirmation or a change of user falls through to the reset, with no request and
    // no message.
    if (confirmed && current()) {
        const ValueMap payload {{u"queueId"_s, queueId}, {u"tokenId"_s, tokenId}};
        // attempt keeps a failed call from throwing past the reset of _busy; the error is read
        // from the Outcome instead.
        auto sending = attempt(_call, u"issueBookingClaim"_s, payload);
        const Outcome<ValueMap> answer = co_await sending;
        if (!guard)
            co_return;
        // Asked again after the call: an answer that arrives under another user is neither shown
        // nor reported.
        if (current() && !answer) {
            failure = answer.error();
        } else if (current()) {
            if (const std::optional<QString> code = codeOf(answer.value(), queueId, tokenId)) {
                // Awaited, so the button stays busy until the code dialog closes.
                auto showing = _showCode(*code, current);
                co_await showing;
                if (!guard)
                    co_return;
            } else {
                failure = std::make_exception_ptr(FormatError(u"Invalid claim response"_s));
            }
        }
    }
    if (failure && current()) {
        // A SecureApiException shows its own message; other failures, such as the FormatError
        // above, show failedText.
        const QString text
            = readFailure<SecureApiException>(failure, [](const SecureApiException &e) {
                  return e.message();
              }).value_or(failedText);
        showSnackBar(this, text, SnackBarKind::Error);
    }
    _busy = false;
    _refresh();
}

// Both parameters are taken by value because the coroutine and the copy handler use them after the
// caller's expression has ended. The dialog is a child of the button and is destroyed with it.
QCoro::Task<> BookingClaimButton::_showCode(QString code, std::function<bool()> current)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(u"bookingClaimCodeDialog"_s);
    const QString titleText = u"मरीज का सुरक्षित बुकिंग कोड"_s;
    dialog->setWindowTitle(titleText);
    auto *title = new QLabel(titleText);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(u"bookingClaimCodeTitle"_s);
    setTitleFont(*title, 1.2);

    auto *how = wrappedLine(u"मरीज ऐप में Customer / Patient चुनकर लॉगिन करे। फिर My tokens → बुकिंग "
                            u"कोड से जोड़ें में यह कोड डाले और बुकिंग वाले मोबाइल का OTP सत्यापित करे।"_s,
                            u"bookingClaimCodeHow"_s);
    auto *codeLabel = new QLabel(code);
    codeLabel->setObjectName(u"bookingClaimCode"_s);
    codeLabel->setTextFormat(Qt::PlainText);
    codeLabel->setAlignment(Qt::AlignCenter);
    // The code can also be selected by mouse or keyboard, beside the copy button.
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setSpacedCodeLook(codeLabel);
    auto *validity = wrappedLine(u"कोड बुकिंग पूरी या रद्द होने तक मान्य है। जुड़ी हुई बुकिंग बाद में भी "
                                 u"मरीज की History में मिलेगी।"_s,
                                 u"bookingClaimCodeValidity"_s, ColourRole::SecondaryText);
    auto *content = layout::panel(
        u"bookingClaimCodeContent"_s,
        layout::column({how, codeLabel, validity}, {.spacing = 14, .margins = QMargins()}));
    content->setFixedWidth(kCodeContentWidth);

    auto *copy = new QPushButton(u"Copy code"_s);
    copy->setObjectName(u"bookingClaimCopy"_s);
    copy->setIcon(signIcon(Sign::Clipboard, paletteColour(ColourRole::Accent)));
    setButtonLook(copy, ButtonLook::Link);
    // Push buttons in a QDialog are auto-default, so Enter would press Copy whenever it had the
    // focus. With this off, Enter goes to Close, the default button.
    copy->setAutoDefault(false);
    copy->setMinimumHeight(40);
    auto *close = new QPushButton(u"Close"_s);
    close->setObjectName(u"bookingClaimCodeClose"_s);
    setButtonLook(close, ButtonLook::Primary);
    close->setDefault(true);
    close->setMinimumSize(110, 40);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    // The dialog is the connection's context, so the handler ends with it. The lambda holds its
    // own copies of the code and the check.
    connect(copy, &QPushButton::clicked, dialog, [dialog, code, current] {
        // Another user at the desk must not carry this patient's code away.
        if (!current()) {
            dialog->reject();
            return;
        }
        QGuiApplication::clipboard()->setText(code);
        if (dialog->isVisible() && current())
            showSnackBar(dialog, copiedText, SnackBarKind::Success, kCopiedMessageTime);
    });
    layout::set(dialog,
                layout::column({title, content, layout::row({layout::stretch(1), copy, close})},
                               {.spacing = 14, .margins = QMargins(24, 20, 24, 16)}));
    close->setFocus(Qt::OtherFocusReason);

    // The bool carries no information and is dropped; the await just holds _issue until the dialog
    // is closed.
    auto closing = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    co_await closing;
}

} // namespace parvelo
