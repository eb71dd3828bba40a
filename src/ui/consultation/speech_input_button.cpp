/*
 * Draws a dictation button and drives the one speech session it owns. A click runs _toggle, which
 * starts or stops the session; the session's changed signal comes back through _changed to
 * _rebuild, which derives icon, colour, tooltip and enabled state from the session, so the button
 * keeps no dictation state of its own. Heard words reach the field through _fill. Hiding the
 * button, minimising its window or losing the application cancels the session instead of stopping
 * it.
 */
#include "ui/consultation/speech_input_button.h"

#include "platform/async/detach.h"
#include "services/consultation/speech_input_service.h"
#include "services/consultation/speech_input_session.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/widgets/snack_bar.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMargins>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

constexpr int kButton = 32;
constexpr int kMicrophone = 28;
constexpr int kSpinner = 20;
/// Room between the button and the field's border, and between the button and the text.
constexpr int kInset = 4;

/// A small turning arc for the moment between a press and the recogniser's answer.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"speechInputSpinner"_s);
        setFixedSize(kSpinner, kSpinner);
        // At 40 ms a frame the arc is repainted 25 times a second and moves about 14 degrees each
        // time.
        _frames.setInterval(40);
        connect(&_frames, &QTimer::timeout, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(paletteColour(ColourRole::Accent), 2.5, Qt::SolidLine, Qt::RoundCap));
        // One turn a second, three quarters of the circle drawn.
        const qint64 degrees = _clock.isValid() ? _clock.elapsed() * 360 / 1000 % 360 : 0;
        // drawArc counts in sixteenths of a degree, counter-clockwise when positive, so the
        // negated start turns the arc clockwise. After 250 ms, 250 * 360 / 1000 = 90 degrees gives
        // a start of -1440 and a span of 4320. The inset of 2 keeps the 2.5 wide pen within the
        // widget.
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), int(-degrees * 16), 270 * 16);
    }
    void showEvent(QShowEvent *) override
    {
        // Restarting the clock begins each show at angle zero; the frame timer runs just from here
        // to hideEvent.
        _clock.start();
        _frames.start();
    }
    void hideEvent(QHideEvent *) override { _frames.stop(); }

private:
    QTimer _frames;
    QElapsedTimer _clock;
};

} // namespace

SpeechInputButton::SpeechInputButton(QLineEdit *controller, QWidget *parent)
    : SpeechInputButton(controller, SpeechInputService::shared(), parent)
{ }

SpeechInputButton::SpeechInputButton(QLineEdit *controller, SpeechInputService &service,
                                     QWidget *parent)
    : QWidget(parent)
    , _session(service.createSession())
    , _controller(controller)
{
    setObjectName(u"speechInputButton"_s);
    setFixedSize(kButton, kButton);
    _microphone = new QToolButton(this);
    _microphone->setObjectName(u"speechInputMicrophone"_s);
    _microphone->setGeometry(0, 0, kButton, kButton);
    _microphone->setIconSize(QSize(kMicrophone, kMicrophone));
    _microphone->setAutoRaise(true);
    // A click leaves the keyboard in the field; Tab still reaches the button.
    _microphone->setFocusPolicy(Qt::TabFocus);
    _microphone->setCursor(Qt::PointingHandCursor);
    setButtonLook(_microphone, ButtonLook::BareIcon);
    connect(_microphone, &QToolButton::clicked, this, [this] {
        // The keyboard goes back to the field: the button is disabled while busy, and Qt
        // would hand its focus to the next button (the one that adds the medicine).
        if (_microphone->hasFocus() && _controller)
            _controller->setFocus(Qt::OtherFocusReason);
        detach(_toggle());
    });
    _spinner = new Spinner(this);
    _spinner->move((kButton - kSpinner) / 2, (kButton - kSpinner) / 2);

    connect(_session.get(), &SpeechInputSession::changed, this, &SpeechInputButton::_changed);
    // Dictation needs the doctor at the window: words for a window put away would be lost.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
                    _session->cancel();
            });
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, [this] { _session->cancel(); });

    // The layout depends on the parent, the dictated words on the controller, and the two may
    // differ. In a parent field the left text margin becomes 32 + 4 = 36 and the minimum height at
    // least 32 + 2 * 4 = 40. The event filter lets _place follow later resizes.
    if (auto *field = qobject_cast<QLineEdit *>(parent)) {
        field->installEventFilter(this);
        QMargins margins = field->textMargins();
        margins.setLeft(kButton + kInset);
        field->setTextMargins(margins);
        field->setMinimumHeight(std::max(field->minimumHeight(), kButton + 2 * kInset));
        _place();
    }
    // No changed signal has come yet, so the first look is set here. It also hides the idle
    // spinner, which as a child widget would otherwise appear together with the button.
    _rebuild();
}

SpeechInputButton::~SpeechInputButton()
{
    if (_window)
        _window->removeEventFilter(this);
    // Cut before dispose, so that a change signalled while the session shuts down cannot run
    // _changed on a button being destroyed.
    disconnect(_session.get(), nullptr, this, nullptr);
    _session->dispose();
}

QLineEdit *SpeechInputButton::controller() const
{
    return _controller;
}

void SpeechInputButton::setController(QLineEdit *controller)
{
    if (controller == _controller)
        return;
    // _fill reads _controller when the words arrive, so the dictation is cancelled before the
    // swap; otherwise words spoken for the old field could land in the new one.
    _session->cancel();
    _controller = controller;
}

bool SpeechInputButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        _place();
    // WindowStateChange is also sent for maximising and restoring, hence the isMinimized test.
    if (watched == _window && event->type() == QEvent::WindowStateChange && _window->isMinimized())
        _session->cancel();
    // The filter just watches: the base returns false, so the field and the window still handle
    // their events.
    return QWidget::eventFilter(watched, event);
}

void SpeechInputButton::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _watchWindow();
}

void SpeechInputButton::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden with its window (a dialog closing, a window minimised): nobody sees the words.
    if (_session->state() != SpeechInputState::idle)
        _session->cancel();
}

// Moves the event filter to the window the button is in now. It runs on each show because the
// button may have been given another parent since. A button that is its own window gets no filter
// on itself.
void SpeechInputButton::_watchWindow()
{
    QWidget *current = window();
    if (current == _window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = current;
    if (_window && _window != this)
        _window->installEventFilter(this);
}

void SpeechInputButton::_place()
{
    auto *field = qobject_cast<QWidget *>(parent());
    // A field 40 high puts the 32 high button at y = 4. The constructor sets the fixed size before
    // its first call, so height() is already right.
    if (field)
        move(kInset, (field->height() - height()) / 2);
}

void SpeechInputButton::_changed()
{
    _rebuild();
    const std::optional<QString> &message = _session->message();
    if (message && message != _lastMessage)
        showSnackBar(this, *message, SnackBarKind::Error);
    // Storing a cleared message too means that the same failure, coming again after a clean state,
    // is shown again, while repeated changes with an unchanged message stay quiet.
    _lastMessage = message;
}

void SpeechInputButton::_rebuild()
{
    const SpeechInputState state = _session->state();
    const bool busy = state == SpeechInputState::starting || state == SpeechInputState::stopping;
    const bool listening = state == SpeechInputState::listening;
    const std::optional<QString> &message = _session->message();
    _spinner->setVisible(busy);
    _microphone->setVisible(!busy);
    // Disabling the whole widget also disables the microphone inside it. _toggle tests for
    // listening alone and would call start in any other state, so presses must not reach it while
    // a start or stop is on its way.
    setEnabled(!busy);
    // A message outranks listening for the colour but not for the fill: listening with a message
    // gives a filled microphone in the Attention colour.
    _ink = message ? ColourRole::Attention : (listening ? ColourRole::Danger : ColourRole::Accent);
    _filled = listening;
    _microphone->setIcon(
        signIcon(_filled ? Sign::Microphone : Sign::MicrophoneOutline, paletteColour(_ink)));
    QString tip;
    if (message)
        tip = *message;
    else if (busy)
        tip = u"Preparing voice input"_s;
    else if (listening)
        tip = u"Listening… Tap to stop"_s;
    else
        tip = u"Speak medicine name"_s;
    setToolTip(tip);
    _microphone->setToolTip(tip);
    _microphone->setAccessibleName(tip);
}

QCoro::Task<> SpeechInputButton::_toggle()
{
    if (_session->state() == SpeechInputState::listening) {
        auto stopping = _session->stop();
        co_await stopping;
        co_return;
    }
    QPointer<SpeechInputButton> self(this);
    auto starting = _session->start([self](const QString &words) {
        if (self)
            self->_fill(words);
    });
    // No member is used after this await, so no check of self follows it.
    co_await starting;
}

void SpeechInputButton::_fill(const QString &words)
{
    if (!_controller)
        return;
    // The whole text is replaced, so a longer partial result overwrites the shorter one before it
    // instead of being added to it. The cursor ends after the last word, where typing can go on.
    _controller->setText(words);
    _controller->deselect();
    _controller->setCursorPosition(int(words.size()));
}

} // namespace parvelo
