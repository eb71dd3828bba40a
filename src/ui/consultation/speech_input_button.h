#pragma once

#include "ui/theme/palette.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLineEdit;
class QToolButton;

namespace parvelo {

class SpeechInputService;
class SpeechInputSession;

/// The microphone at the start of a text field: a press dictates a medicine name, whose words
/// replace the field's text as they are heard; a second press stops. A failure shows its text
/// once as a snack bar and stays as the tooltip until the next change.
///
/// As a child of its field it sits inside the field at its start, and the field's text margin
/// leaves it room; it is disabled whenever the field is. The dictation is cancelled when the
/// button is hidden, the window minimised, the application hidden, suspended or quitting, or
/// the button given another field.
class SpeechInputButton final : public QWidget
{
    Q_OBJECT

public:
    /// Over the program's shared dictation service.
    explicit SpeechInputButton(QLineEdit *controller, QWidget *parent = nullptr);
    /// Over `service`, which must outlive the button.
    SpeechInputButton(QLineEdit *controller, SpeechInputService &service,
                      QWidget *parent = nullptr);
    ~SpeechInputButton() override;

    QLineEdit *controller() const;
    /// Fills `controller` from now on; a dictation for another field is cancelled.
    void setController(QLineEdit *controller);
    SpeechInputSession &session() const { return *_session; }

    /// The microphone, shown unless busy.
    QToolButton *microphone() const { return _microphone; }
    /// The spinner, shown while a start or stop is on its way.
    QWidget *spinner() const { return _spinner; }
    /// The colour the microphone is drawn in, and whether it is drawn filled.
    ColourRole ink() const { return _ink; }
    bool filled() const { return _filled; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _changed();
    QCoro::Task<> _toggle();
    void _rebuild();
    void _fill(const QString &words);
    void _watchWindow();
    void _place();

    std::unique_ptr<SpeechInputSession> _session;
    std::optional<QString> _lastMessage;
    QPointer<QLineEdit> _controller;
    QPointer<QWidget> _window;
    QToolButton *_microphone = nullptr;
    QWidget *_spinner = nullptr;
    ColourRole _ink = ColourRole::Accent;
    bool _filled = false;
};

} // namespace parvelo
