#pragma once

#include "models/accounts/account_login_identity.h"
#include "models/business/business_profile.h"
#include "services/business/business_registration_session.h"
#include "services/shell/session_context.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QShowEvent;

namespace parvelo {

class AccountLoginIdentitySection;
class BusyButton;
class PickerField;
class ScreenOpener;

/// The page of an owner whose business is not registered yet: the category, the names, the
/// degree or designation where the category has one, the state, district and tehsil from the
/// built-in directory and the address, sent as "registerBusiness" after a re-verification.
///
/// The page never writes the profile itself: once the back end's change reaches the business
/// session, the dashboard replaces it; a caller that pushed it closes it through `onDone`.
class BusinessRegistrationScreen final : public QWidget
{
    Q_OBJECT

public:
    struct Deps
    {
        /// Must outlive the screen and every save started from it.
        SessionContext session;
        /// Gives the Login & security page; must outlive the screen.
        const ScreenOpener &screens;
    };

    /// `profile` is the business profile as the business session publishes it, used only to
    /// fill the form; `onDone` runs after a confirmed registration.
    BusinessRegistrationScreen(Deps deps, const BusinessProfileView &profile,
                               std::function<void()> onDone = {}, QWidget *parent = nullptr);
    ~BusinessRegistrationScreen() override;

    std::optional<QString> selectedCategory() const { return _selectedCategory; }
    std::optional<QString> selectedState() const { return _selectedState; }
    std::optional<QString> selectedDistrict() const { return _selectedDistrict; }
    std::optional<QString> selectedTehsil() const { return _selectedTehsil; }
    bool isSaving() const { return _saving; }
    bool isOpeningLoginSettings() const { return _openingLoginSettings; }
    /// The error line above the button; empty when none.
    QString errorText() const;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _busy() const { return _saving || _openingLoginSettings; }

    QWidget *_buildForm();
    void _fillFrom(const BusinessProfileView &profile);
    void _refresh();
    bool _validate();
    /// The next field after `field` that can take the keyboard, or null after the last one.
    QWidget *_nextField(const QWidget *field) const;
    void _focusNext(const QWidget *field);

    QCoro::Task<> _onCategoryTapped();
    QCoro::Task<> _onStateTapped();
    QCoro::Task<> _onDistrictTapped();
    QCoro::Task<> _onTehsilTapped();
    QCoro::Task<> _openAccountSecurity();
    /// Pushes the Login & security page and waits for it to close.
    QCoro::Task<> _showAccountSecurity();
    QCoro::Task<> _saveRegistration();

    Deps _deps;
    std::function<void()> _onDone;
    BusinessRegistrationSession _session;
    std::optional<AccountLoginIdentity> _loginIdentity;
    std::optional<QString> _selectedCategory;
    std::optional<QString> _selectedState;
    std::optional<QString> _selectedDistrict;
    std::optional<QString> _selectedTehsil;
    bool _saving = false;
    bool _openingLoginSettings = false;

    PickerField *_categoryPicker = nullptr;
    QLabel *_categoryError = nullptr;
    QLabel *_hint = nullptr;
    AccountLoginIdentitySection *_loginSection = nullptr;
    QWidget *_fields = nullptr;
    QLabel *_nameLabel = nullptr;
    QLineEdit *_nameController = nullptr;
    QLabel *_nameError = nullptr;
    QWidget *_degreeRow = nullptr;
    QLineEdit *_degreeController = nullptr;
    QLabel *_degreeError = nullptr;
    QWidget *_designationRow = nullptr;
    QLabel *_designationLabel = nullptr;
    QLineEdit *_designationController = nullptr;
    QLabel *_designationError = nullptr;
    QLabel *_businessNameLabel = nullptr;
    QLineEdit *_businessNameController = nullptr;
    QLabel *_businessNameError = nullptr;
    PickerField *_statePicker = nullptr;
    QLabel *_stateError = nullptr;
    PickerField *_districtPicker = nullptr;
    QLabel *_districtError = nullptr;
    PickerField *_tehsilPicker = nullptr;
    QLabel *_tehsilError = nullptr;
    QPlainTextEdit *_addressController = nullptr;
    QLabel *_addressError = nullptr;
    QLabel *_error = nullptr;
    BusyButton *_completeButton = nullptr;
};

} // namespace parvelo
