/*
 * Holds the gender box and the address input with their captions, messages and the address
 * counter. The form pulls values and checks when it wants them, and two optional callbacks report
 * a gender choice and Enter in the address. One event filter serves both inputs: it decides what
 * Enter does and marks arrow-key steps, which the activated handler then reports as not picked
 * from the list. The wording flag affects the address caption and the messages, so changing it
 * goes through _refreshTexts().
 */
#include "ui/booking/patient/patient_demographics_fields.h"

#include "ui/booking/patient/intake_field_parts.h"
#include "ui/theme/look.h"
#include "ui/widgets/forms/plain_text_limit.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// setGender() uses a position in this list as the index in the box, so the box must hold the same
// entries in the same order.
const QStringList kGenders = {u"Male"_s, u"Female"_s, u"Other"_s};

constexpr int kAddressLines = 3;

} // namespace

PatientDemographicsFields::PatientDemographicsFields(bool visitorWording, QWidget *parent)
    : QWidget(parent)
    , _visitorWording(visitorWording)
    , _gender(new QComboBox)
    , _address(new QPlainTextEdit)
{
    setObjectName(u"patientDemographicsFields"_s);
    auto *genderLabel = intakeFieldLabel(u"Gender *"_s, _gender);
    genderLabel->setObjectName(u"patient-gender-label"_s);
    _gender->setObjectName(u"patient-gender"_s);
    _gender->addItems(kGenders);
    _gender->setPlaceholderText(u"Select"_s);
    // Adding items to an empty box selects the first one; this returns it to no choice, so that
    // genderCheck() can tell that nobody has chosen yet.
    _gender->setCurrentIndex(-1);
    _gender->setMinimumHeight(36);
    setFieldLook(_gender);
    _gender->installEventFilter(this);
    _genderError = errorLineLabel(u"patient-gender-error"_s);

    _addressLabel = intakeFieldLabel(QString(), _address);
    _addressLabel->setObjectName(u"patient-address-label"_s);
    _address->setObjectName(u"patient-address"_s);
    // Tab would otherwise be typed into the address instead of leaving it.
    _address->setTabChangesFocus(true);
    setFieldLook(_address);
    _address->installEventFilter(this);

    _addressError = errorLineLabel(u"patient-address-error"_s);
    _addressCounter = new QLabel;
    _addressCounter->setObjectName(u"patient-address-counter"_s);
    setTone(_addressCounter, ColourRole::MutedText);

    layout::set(
        this,
        layout::column(
            {genderLabel, _gender, _genderError, layout::spacing(8), _addressLabel, _address,
             layout::row({layout::Item(_addressError).stretched(1),
                          layout::Item(_addressCounter).aligned(Qt::AlignRight | Qt::AlignTop)})},
            {.spacing = 4, .margins = QMargins(0, 0, 0, 0)}));

    // activated comes from user action only, so setGender() doesn't run the callback and leaves a
    // shown message in place.
    connect(_gender, &QComboBox::activated, this, [this] {
        showIntakeError(*_genderError, QString());
        setInvalid(_gender, false);
        // Reads the mark and clears it in one step, so that one key press can't colour a later
        // choice made with the mouse.
        const bool fromList = !std::exchange(_genderStepping, false);
        if (_onGenderChanged)
            _onGenderChanged(gender(), fromList);
    });
    auto *limit = new PlainTextLimit(_address, addressLimit);
    connect(limit, &PlainTextLimit::edited, this, &PatientDemographicsFields::_onAddressEdited);

    setFocusProxy(_gender);
    _refreshTexts();
    // No edit has happened yet: this call gives the counter its first text and the input its
    // starting height.
    _onAddressEdited(_address->toPlainText());
}

std::optional<QString> PatientDemographicsFields::gender() const
{
    if (_gender->currentIndex() < 0)
        return std::nullopt;
    return _gender->currentText();
}

void PatientDemographicsFields::setGender(const std::optional<QString> &gender)
{
    // A value that isn't in the list gives -1 from indexOf(), the same as none, and so clears the
    // choice.
    _gender->setCurrentIndex(gender ? int(kGenders.indexOf(*gender)) : -1);
}

QString PatientDemographicsFields::address() const
{
    return _address->toPlainText();
}

void PatientDemographicsFields::setAddress(const QString &address)
{
    _address->setPlainText(address);
    // setPlainText() leaves the cursor at the start; at the end, typing continues the address.
    _address->moveCursor(QTextCursor::End);
}

void PatientDemographicsFields::setVisitorWording(bool visitorWording)
{
    _visitorWording = visitorWording;
    _refreshTexts();
}

void PatientDemographicsFields::setOnGenderChanged(
    std::function<void(const std::optional<QString> &, bool)> onGenderChanged)
{
    _onGenderChanged = std::move(onGenderChanged);
}

void PatientDemographicsFields::setOnAddressSubmitted(std::function<void()> onAddressSubmitted)
{
    _onAddressSubmitted = std::move(onAddressSubmitted);
}

std::optional<QString> PatientDemographicsFields::genderCheck() const
{
    if (gender())
        return std::nullopt;
    return _visitorWording ? u"Choose the visitor gender."_s : u"Choose the patient gender."_s;
}

std::optional<QString> PatientDemographicsFields::addressCheck() const
{
    // Spaces and line breaks alone count as no address, though address() returns them untrimmed.
    if (!address().trimmed().isEmpty())
        return std::nullopt;
    return _visitorWording ? u"Enter the visitor address."_s : u"Enter the patient address."_s;
}

bool PatientDemographicsFields::validate()
{
    // Both checks run before anything is returned, so a form with two gaps shows both messages at
    // once.
    const std::optional<QString> genderError = genderCheck();
    const std::optional<QString> addressError = addressCheck();
    showIntakeError(*_genderError, genderError.value_or(QString()));
    showIntakeError(*_addressError, addressError.value_or(QString()));
    setInvalid(_gender, genderError.has_value());
    setInvalid(_address, addressError.has_value());
    return !genderError && !addressError;
}

QString PatientDemographicsFields::genderErrorText() const
{
    return _genderError->text();
}

QString PatientDemographicsFields::addressErrorText() const
{
    return _addressError->text();
}

bool PatientDemographicsFields::eventFilter(QObject *watched, QEvent *event)
{
    // Enter submits the address; Shift+Enter starts its next line.
    if (watched == _address && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        // Handled ahead of the submit test below, which ignores Enter with Shift.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & Qt::ShiftModifier)) {
            _address->insertPlainText(u"\n"_s);
            return true;
        }
    }
    if (watched == _gender) {
        // Arrow keys on the closed box step through the choices: they must not move the focus
        // away before the wanted one is reached.
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<const QKeyEvent *>(event);
            // Worked out afresh for each key press: Down alone sets the mark, while Alt+Down,
            // which opens the list, clears it. The keypad modifier isn't excluded, because arrow
            // keys can carry it.
            _genderStepping = !(key->modifiers()
                                & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier
                                   | Qt::MetaModifier))
                && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down
                    || key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown
                    || key->key() == Qt::Key_Home || key->key() == Qt::Key_End);
        } else if (event->type() == QEvent::KeyRelease
                   || event->type() == QEvent::MouseButtonPress) {
            // Clears a mark that no activated signal used up, such as after Down on the last
            // choice.
            _genderStepping = false;
        }
    }
    if (isSubmitKey(event)) {
        if (watched == _gender) {
            focusNextAfter(_gender);
            return true;
        }
        if (watched == _address) {
            if (_onAddressSubmitted)
                _onAddressSubmitted();
            else
                focusNextAfter(_address);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PatientDemographicsFields::_onAddressEdited(const QString &text)
{
    // size() counts UTF-16 units and not visible characters: पता counts as 3, two letters and a
    // vowel sign.
    _addressCounter->setText(QString::number(text.size()) + u"/"_s + QString::number(addressLimit));
    // Typing only blanks keeps the message, since addressCheck() would still fail.
    if (!text.trimmed().isEmpty() && !_addressError->isHidden()) {
        showIntakeError(*_addressError, QString());
        setInvalid(_address, false);
    }
    _fitAddressHeight();
}

// The document layout of a QPlainTextEdit gives its height in lines, not pixels, so it can be
// clamped directly. With a line spacing of 18, two lines make 18 * 2 + 22 = 58 pixels, and five
// are held at three, 76 pixels.
void PatientDemographicsFields::_fitAddressHeight()
{
    // One line to start with, growing to three; longer addresses scroll.
    const int lines = std::clamp(int(_address->document()->size().height()), 1, kAddressLines);
    const int lineHeight = QFontMetrics(_address->font()).lineSpacing();
    _address->setFixedHeight(lineHeight * lines + 22);
}

void PatientDemographicsFields::_refreshTexts()
{
    _addressLabel->setText(_visitorWording ? u"Visitor Address / विजिटर का पता *"_s
                                           : u"Patient Address / मरीज का पता *"_s);
    // A visible message is worked out again because its text depends on the wording. A hidden one
    // stays hidden, so that changing the wording doesn't report a field nobody has checked yet.
    if (!_genderError->isHidden())
        showIntakeError(*_genderError, genderCheck().value_or(QString()));
    if (!_addressError->isHidden())
        showIntakeError(*_addressError, addressCheck().value_or(QString()));
}

} // namespace parvelo
