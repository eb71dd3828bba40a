#pragma once

#include "platform/value.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace parvelo {

class AuthClient;
class PrivateDraftController;
struct SessionContext;

/// The uid of the signed-in user, or none when nobody is signed in or the lookup fails.
std::optional<QString> privateDraftUid(const AuthClient &auth);

/// A check for a form's may-continue predicate: true while `uid` is still the signed-in user
/// and the business access of the nearest BusinessAccessScope above `context` (taken now) is
/// allowed for `businessId`; with `ownerOnly`, also while the user is that business's owner.
/// Without a scope above `context` it never holds. `auth` must outlive the check.
std::function<bool()> privateDraftAccessGuard(const QWidget *context, const AuthClient &auth,
                                              QString uid, QString businessId,
                                              bool ownerOnly = false);

/// Whose draft a form keeps, and of what.
struct PrivateDraftIdentity
{
    QString uid;
    QString businessId;
    QString kind;
    QString documentId;
    qint64 baseRevision = 0;
    /// The draft goes on only while the user is the business's owner.
    bool ownerOnly = false;
};

/// The private draft of the form `page`, with `baseline` as its unchanged data: it goes on
/// while the page lives and privateDraftAccessGuard() holds for the identity. None when the
/// draft store refuses the identity (an overlong id): the form then goes on without a draft.
/// The form disposes it before the page goes; the session's drafts and timers must outlive it.
std::unique_ptr<PrivateDraftController> startPrivateDraft(QWidget *page,
                                                          const SessionContext &session,
                                                          const PrivateDraftIdentity &identity,
                                                          const ValueMap &baseline);
/// The same draft, going on while `holder` lives and `accessGuard` holds (`identity.ownerOnly`
/// is the guard's to check): for a form's state kept apart from its widgets.
std::unique_ptr<PrivateDraftController>
startPrivateDraft(QObject *holder, std::function<bool()> accessGuard, const SessionContext &session,
                  const PrivateDraftIdentity &identity, const ValueMap &baseline);

/// Wraps a form that keeps a private draft: shows the draft's state above the form, offers a
/// found draft back, keeps the form out of reach until that draft is settled, and writes
/// waiting data at once when the application leaves the foreground.
///
/// The controller belongs to the form; the panel never disposes it.
class PrivateDraftPanel final : public QWidget
{
    Q_OBJECT

public:
    /// Puts restored data back into the form's fields.
    using RestoreCallback = std::function<void(const ValueMap &data)>;
    /// Display labels for the form's data keys, before the built-in ones.
    using Labels = QHash<QString, QString>;

    /// `controller` may be null: the form then runs without a draft. Takes ownership of `form`.
    PrivateDraftPanel(PrivateDraftController *controller, RestoreCallback onRestore, QWidget *form,
                      Labels labels = {}, QWidget *parent = nullptr);

    PrivateDraftController *controller() const;
    /// Follows another controller from now on.
    void setController(PrivateDraftController *controller);

    /// The text of the viewing dialog for a draft's data: one entry per key in the data's
    /// order, "label: value", a blank line between entries; patientId and documentId left out.
    static QString draftText(const ValueMap &data, const Labels &labels);

private:
    void _rebuild();
    void _restore();
    QCoro::Task<> _viewDraft();

    QPointer<PrivateDraftController> _controller;
    RestoreCallback _onRestore;
    Labels _labels;
    QProgressBar *_progress;
    QLabel *_message;
    QFrame *_card;
    QLabel *_cardText;
    QPushButton *_restoreButton;
    QPushButton *_viewButton;
    QPushButton *_discardButton;
    QPushButton *_keepButton;
    QWidget *_storedRow;
    QWidget *_formHost;
    bool _wasPending = false;
};

} // namespace parvelo
