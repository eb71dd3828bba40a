#pragma once

#include "platform/value.h"
#include "services/business/provider_profile_service.h"
#include "ui/widgets/screen_guard.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace parvelo {

class FieldErrorLine;

/// The dialog "Business details" of a care provider's owner: owner name, business name and
/// address of the business profile `users/{uid}`. A successful save closes it; a failed one
/// shows one line and keeps the fields as typed.
class ProviderProfileDialog final : public QDialog
{
    Q_OBJECT

public:
    static inline const QString saveFailedText
        = QStringLiteral("Could not save. Check your connection and try again.");

    /// `parent` must be held by the business access scope, which checks the owner's rights
    /// before the save.
    ProviderProfileDialog(QString uid, const Value &profile, CurrentUid currentUid,
                          ProviderProfileService service, QWidget *parent);

    bool isSaving() const { return _saving; }

public Q_SLOTS:
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Field
    {
        QString name;
        QLineEdit *edit = nullptr;
        FieldErrorLine *error = nullptr;
    };

    QCoro::Task<> _save();
    bool _validate();
    void _refresh();

    QString _uid;
    CurrentUid _currentUid;
    ProviderProfileService _service;
    std::vector<Field> _fields;
    bool _saving = false;
    std::optional<QString> _error;
    FieldErrorLine *_errorLabel = nullptr;
    QPushButton *_cancelButton = nullptr;
    QPushButton *_saveButton = nullptr;
};

/// Opens ProviderProfileDialog over `parent`; the task ends when it closes.
QCoro::Task<> showProviderProfileDialog(QWidget *parent, QString uid, Value profile,
                                        CurrentUid currentUid, ProviderProfileService service);

} // namespace parvelo
