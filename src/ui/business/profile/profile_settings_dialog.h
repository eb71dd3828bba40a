#pragma once

#include "models/accounts/account_login_identity.h"
#include "platform/value.h"
#include "services/business/profile_settings_form.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace parvelo {

class AccountLoginIdentitySection;
class FieldErrorLine;

/// The owner's form for the business profile `users/{uid}` after registration: names, the
/// doctor's or office holder's details, the UPI id, fee and free days, the address and the
/// custom voice announcement with a live preview. It validates and normalises what was typed
/// and hands the profile keys that apply to the category to `onSave`; it writes nothing
/// itself. Closes with true after a successful save.
class ProfileSettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    /// Persists the keys of `values`. A StateError's or ArgumentError's message is shown in
    /// the dialog; any other failure gets a general text.
    using Save = std::function<QCoro::Task<>(ValueMap values)>;
    /// Opens the login settings with these suggestions and gives the signed-in user's login
    /// methods once they are closed, or none.
    using OpenAccountSecurity = std::function<QCoro::Task<std::optional<AccountLoginIdentity>>(
        std::optional<QString> suggestedEmail, std::optional<QString> suggestedPhone)>;
    /// True while the user who opened the dialog is still signed in.
    using SameSession = std::function<bool()>;

    static inline const QString accountChangedText
        = QStringLiteral("The account changed. Reopen the profile.");
    static inline const QString saveFailedText = QStringLiteral(
        "Could not save profile. Verify your identity again if your session has expired.");
    static inline const QString loginSettingsFailedText
        = QStringLiteral("Could not open login settings. Please try again.");

    /// The longest announcement template, in UTF-16 units as the template check counts.
    static constexpr int templateLimit = 300;

    /// The keys of the form's fields in the order the values are collected.
    static const QStringList &fieldKeys();

    /// `profile` is the owner's own profile document; the dialog takes it once.
    ProfileSettingsDialog(Value profile, Save onSave, AccountLoginIdentity identity,
                          OpenAccountSecurity onOpenAccountSecurity, SameSession isSameSession,
                          QWidget *parent = nullptr);
    ~ProfileSettingsDialog() override;

    const std::optional<QString> &error() const { return _error; }
    bool isSaving() const { return _saving; }
    bool isBusy() const { return _busy(); }
    const AccountLoginIdentity &identity() const { return _identity; }

    /// Escape, the window's close button and "Cancel" end here; refused while busy.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _busy() const { return _saving || _openingLoginSettings; }

    /// The labelled input of `key`, with a counter when it has a limit.
    QWidget *_field(const QString &key, const QString &label, int limit);
    QWidget *_announcementSettings();
    /// A placeholder chip, or with `chip` false one of the two plain actions beside them.
    QPushButton *_announcementButton(const QString &objectName, const QString &text, bool chip);
    void _insertAnnouncementText(const QString &text);
    void _onTemplateEdited();
    void _refreshPreview();
    /// The user who opened the dialog is still the one signed in.
    bool _sameSession() const;
    QString _text(const QString &key) const;
    QCoro::Task<> _save();
    QCoro::Task<> _openAccountSecurity();
    void _refresh();

    const Value _profile;
    /// What the profile's category decides for the form.
    const ProfileSettingsForm _form;
    const Save _onSave;
    const OpenAccountSecurity _onOpenAccountSecurity;
    const SameSession _isSameSession;
    AccountLoginIdentity _identity;
    bool _saving = false;
    bool _openingLoginSettings = false;
    std::optional<QString> _error;
    /// The key of the field `_error` is about, if it is about one.
    std::optional<QString> _errorKey;

    /// Every field but the template, by profile key.
    QMap<QString, QLineEdit *> _fields;
    QPlainTextEdit *_template = nullptr;
    /// The template as last accepted, to undo an edit past the limit.
    QString _acceptedTemplate;
    bool _restoringTemplate = false;
    /// The inputs in the order Enter walks them.
    QList<QWidget *> _inputs;
    QList<QPushButton *> _announcementButtons;
    AccountLoginIdentitySection *_loginSection = nullptr;
    QLabel *_templateCounter = nullptr;
    QLabel *_preview = nullptr;
    FieldErrorLine *_errorLine = nullptr;
    QScrollArea *_scroll = nullptr;
    QPushButton *_cancelButton = nullptr;
    QPushButton *_saveButton = nullptr;
};

} // namespace parvelo
