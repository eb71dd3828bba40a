#include "ui/business/provider/provider_profile_dialog.h"

#include "models/business/business_profile.h"
#include "models/business/provider_profile_summary.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/character_limit_validator.h"
#include "ui/widgets/forms/field_error_line.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>
#include <iterator>

namespace parvelo {

namespace {

struct FieldSpec
{
    QStringView name;
    QString label;
    int limit;
};

const FieldSpec kFields[] = {
    {BusinessProfile::name, QStringLiteral("Owner name"), 120},
    {BusinessProfile::businessName, QStringLiteral("Business name"), 120},
    {u"address", QStringLiteral("Address"), 500},
};

} // namespace

ProviderProfileDialog::ProviderProfileDialog(QString uid, const Value &profile,
                                             CurrentUid currentUid, ProviderProfileService service,
                                             QWidget *parent)
    : QDialog(parent)
    , _uid(std::move(uid))
    , _currentUid(std::move(currentUid))
    , _service(service)
{
    setObjectName(QStringLiteral("providerProfileDialog"));
    setWindowTitle(QStringLiteral("Business details"));
    setMinimumWidth(400);

    auto *title = new QLabel(QStringLiteral("Business details"));
    title->setObjectName(QStringLiteral("providerProfileTitle"));
    setTitleFont(*title);

    std::array<QLabel *, std::size(kFields)> captions {};
    for (std::size_t index = 0; index < std::size(kFields); ++index) {
        const FieldSpec &spec = kFields[index];
        Field field;
        field.name = spec.name.toString();
        captions[index] = new QLabel(spec.label);
        captions[index]->setTextFormat(Qt::PlainText);
        field.edit = new QLineEdit(profileFieldText(profile[spec.name]));
        field.edit->setObjectName(field.name + QStringLiteral("Field"));
        field.edit->setValidator(new CharacterLimitValidator(spec.limit, field.edit));
        captions[index]->setBuddy(field.edit);
        field.error = new FieldErrorLine(field.name + QStringLiteral("Error"));
        _fields.push_back(field);
    }
    _errorLabel = new FieldErrorLine(QStringLiteral("providerProfileError"));

    auto *form = new QWidget;
    static_assert(std::size(kFields) == 3, "the form below places three fields");
    layout::set(form,
                layout::column({captions[0], _fields[0].edit, _fields[0].error, captions[1],
                                _fields[1].edit, _fields[1].error, captions[2], _fields[2].edit,
                                _fields[2].error, _errorLabel, layout::stretch(0)},
                               {.spacing = {}, .margins = QMargins(0, 0, 0, 0)}));

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);

    _cancelButton = new QPushButton(QStringLiteral("Cancel"));
    _cancelButton->setObjectName(QStringLiteral("providerProfileCancel"));
    connect(_cancelButton, &QPushButton::clicked, this, &ProviderProfileDialog::reject);
    _saveButton = new QPushButton;
    _saveButton->setObjectName(QStringLiteral("providerProfileSave"));
    setButtonLook(_saveButton, ButtonLook::Primary);
    _saveButton->setMinimumWidth(96);
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_save()); });

    layout::set(this,
                layout::column({title, layout::Item(scroll).stretched(1),
                                layout::row({layout::stretch(0), _cancelButton, _saveButton})}));

    // Enter moves down the form and saves from its last field; the dialog itself must not see
    // it, or it would press whichever button it takes for the default.
    for (const Field &field : _fields)
        field.edit->installEventFilter(this);
    _fields.front().edit->setFocus();
    _refresh();
}

bool ProviderProfileDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QDialog::eventFilter(watched, event);
    for (std::size_t i = 0; i < _fields.size(); ++i) {
        if (_fields[i].edit != watched)
            continue;
        if (i + 1 < _fields.size())
            _fields[i + 1].edit->setFocus();
        else
            detach(_save());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ProviderProfileDialog::reject()
{
    // The write cannot be called back; the dialog stays until its outcome is shown.
    if (_saving)
        return;
    QDialog::reject();
}

bool ProviderProfileDialog::_validate()
{
    FieldErrorLine *first = nullptr;
    for (const Field &field : _fields) {
        if (!field.edit->text().trimmed().isEmpty()) {
            field.error->clearError();
            continue;
        }
        field.error->showError(QStringLiteral("Required"), field.edit);
        if (!first)
            first = field.error;
    }
    if (first)
        first->reveal();
    return !first;
}

void ProviderProfileDialog::_refresh()
{
    for (const Field &field : _fields)
        field.edit->setEnabled(!_saving);
    if (_error)
        _errorLabel->showError(*_error);
    else
        _errorLabel->clearError();
    _cancelButton->setEnabled(!_saving);
    _saveButton->setEnabled(!_saving);
    _saveButton->setText(_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
}

QCoro::Task<> ProviderProfileDialog::_save()
{
    if (_saving || !_validate())
        co_return;
    const QPointer<ProviderProfileDialog> guard(this);
    _saving = true;
    _error.reset();
    _refresh();

    ProviderDetails details;
    details.name = _fields[0].edit->text();
    details.businessName = _fields[1].edit->text();
    details.address = _fields[2].edit->text();
    const QString uid = _uid;
    const CurrentUid currentUid = _currentUid;
    const ProviderProfileService service = _service;

    auto checking = attempt(BusinessAccessScope::requireMutation(this, uid, true));
    Outcome<> outcome = co_await checking;
    if (outcome && currentUid() != uid)
        outcome = Outcome<>::failed(std::make_exception_ptr(
            StateError(QStringLiteral("Your session changed. Sign in again."))));
    if (outcome) {
        auto saving = attempt(service.saveDetails(uid, details));
        outcome = co_await saving;
    }
    if (!guard)
        co_return;
    _saving = false;
    if (outcome) {
        _refresh();
        accept();
        co_return;
    }
    _error = saveFailedText;
    _refresh();
    _errorLabel->reveal();
}

QCoro::Task<> showProviderProfileDialog(QWidget *parent, QString uid, Value profile,
                                        CurrentUid currentUid, ProviderProfileService service)
{
    auto *dialog = new ProviderProfileDialog(std::move(uid), profile, std::move(currentUid),
                                             service, parent);
    auto closing = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    co_await closing;
}

} // namespace parvelo
