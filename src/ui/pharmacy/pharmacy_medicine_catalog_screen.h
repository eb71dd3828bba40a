#pragma once

#include "models/consultation/clinic_medicine_catalog.h"
#include "services/consultation/clinic_medicine_catalog_store.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace parvelo {

class AuthClient;
class Firestore;
class PageStates;
class PharmacyReaderController;
class TimerFactory;
struct SessionContext;

/// "डॉक्टर की दवाई सूची": a linked medical store's operator curates the suggestions that the
/// clinic's doctor is offered: adds medicines, removes a suggestion and puts a removed one
/// back. Works for the clinic and the operator's session as they stood when it opened: once the
/// reader no longer grants that clinic to that session, the catalogue is dropped, a running
/// load is ignored and nothing more is written.
class PharmacyMedicineCatalogScreen final : public QWidget
{
    Q_OBJECT

public:
    /// At most this many names are listed; the rest are reached by searching.
    static constexpr int listLimit = 60;

    /// `businessId` is the clinic whose catalogue is shown; the screen works only while it is
    /// the reader's selected clinic. The session's store, auth client and timers must outlive
    /// the screen and its writes; the reader may go first (the screen then shows the access
    /// text).
    PharmacyMedicineCatalogScreen(PharmacyReaderController &controller, QString businessId,
                                  const SessionContext &session, QWidget *parent = nullptr);
    ~PharmacyMedicineCatalogScreen() override;

    /// The clinic and session captured at the start still hold in the reader.
    bool current() const;
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    const std::optional<ClinicMedicineCatalog> &catalog() const { return _catalog; }
    const std::optional<QString> &error() const { return _error; }
    /// The names listed now, in order.
    const QStringList &listed() const { return _listed; }

    static const QString accessText;

private:
    QWidget *_buildContent();
    FirestoreClinicMedicineCatalogStore _store() const;
    QCoro::Task<> _load();
    QCoro::Task<> _change(QString name, bool available);
    QCoro::Task<> _remove(QString name);
    QCoro::Task<> _add();
    static QString _message(const std::exception_ptr &error);
    void _readerChanged();
    void _showSource(bool hidden);
    /// The source names after a change of catalogue or of which names are shown.
    void _resetSource();
    void _rebuild();
    void _rebuildList();

    QPointer<PharmacyReaderController> _controller;
    Firestore &_firestore;
    AuthClient &_auth;
    TimerFactory &_timers;
    std::optional<QString> _businessId;
    std::optional<PharmacyReaderSession> _session;

    std::optional<ClinicMedicineCatalog> _catalog;
    bool _loading = true;
    bool _saving = false;
    bool _showHidden = false;
    std::optional<QString> _error;
    std::uint64_t _generation = 0;
    QStringList _source;
    MedicineSuggestionIndex _sourceIndex;
    QStringList _listed;

    PageStates *_states = nullptr;
    QWidget *_content = nullptr;
    QPushButton *_refresh = nullptr;
    QLabel *_clinicName = nullptr;
    QPushButton *_addButton = nullptr;
    QLineEdit *_search = nullptr;
    QPushButton *_shownChip = nullptr;
    QPushButton *_hiddenChip = nullptr;
    QLabel *_errorLabel = nullptr;
    QProgressBar *_savingBar = nullptr;
    QLabel *_countLine = nullptr;
    QLabel *_empty = nullptr;
    QVBoxLayout *_rows = nullptr;
};

} // namespace parvelo
