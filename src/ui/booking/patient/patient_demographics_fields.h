#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace parvelo {

/// The gender choice and the address of a patient (or, with visitor wording, of an office's
/// visitor), one under the other. A gender or address set from outside (autofill, a chosen
/// record) replaces what is shown without calling the form back.
class PatientDemographicsFields final : public QWidget
{
    Q_OBJECT

public:
    /// The most characters an address may hold, counted as the patient register counts them.
    static constexpr int addressLimit = 300;

    explicit PatientDemographicsFields(bool visitorWording = false, QWidget *parent = nullptr);

    /// The drop-down, named "patient-gender", and the address input, named "patient-address".
    QComboBox *genderInput() const { return _gender; }
    QPlainTextEdit *addressInput() const { return _address; }

    /// "Male", "Female" or "Other", or none while nothing is chosen.
    std::optional<QString> gender() const;
    /// Anything but the three values shows no choice.
    void setGender(const std::optional<QString> &gender);
    QString address() const;
    void setAddress(const QString &address);

    bool visitorWording() const { return _visitorWording; }
    void setVisitorWording(bool visitorWording);

    /// Called when the user chooses a gender: from the open list (`fromList`), or by stepping
    /// through the closed box with the arrow keys, where the choice may not be the last one.
    void setOnGenderChanged(
        std::function<void(const std::optional<QString> &gender, bool fromList)> onGenderChanged);
    /// Called on Enter in the address; without one, Enter moves the focus on.
    void setOnAddressSubmitted(std::function<void()> onAddressSubmitted);

    std::optional<QString> genderCheck() const;
    std::optional<QString> addressCheck() const;
    /// Runs both checks and shows their messages; true when both pass.
    bool validate();
    QString genderErrorText() const;
    QString addressErrorText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _onAddressEdited(const QString &text);
    void _fitAddressHeight();
    void _refreshTexts();

    bool _visitorWording;
    std::function<void(const std::optional<QString> &, bool)> _onGenderChanged;
    bool _genderStepping = false;
    std::function<void()> _onAddressSubmitted;
    QComboBox *_gender;
    QLabel *_genderError;
    QLabel *_addressLabel;
    QPlainTextEdit *_address;
    QLabel *_addressCounter;
    QLabel *_addressError;
};

} // namespace parvelo
