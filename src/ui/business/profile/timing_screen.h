#pragma once

#include "services/business/timing_store.h"
#include "ui/widgets/screen_guard.h"

#include <QString>
#include <QTime>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace parvelo {

class PageStates;

/// The owner's page for the business's opening hours: opening and closing time, at most one
/// break and at most one weekly off day, all India wall-clock times, kept in the profile's
/// "timings". A closing time before the opening time runs the hours past midnight. A stored
/// value that fails the rules is not shown as if it were valid: the owner retries the read or
/// starts again from replacement values.
///
/// Must sit below a BusinessAccessScope on a navigator; the save checks the owner's rights.
class TimingScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `firestore` must outlive the screen.
    TimingScreen(Firestore &firestore, QString businessId, QWidget *parent = nullptr);

    const QString &businessId() const { return _businessId; }
    bool isLoading() const { return _loading; }
    bool isSaving() const { return _saving; }

private:
    /// One of the four times the owner picks; `field` is the member it edits.
    struct TimeCard
    {
        QString key;
        QString label;
        QTime TimingScreen::*field = nullptr;
        QPushButton *button = nullptr;
        QLabel *value = nullptr;
    };

    QCoro::Task<> _fetchTimings();
    QCoro::Task<> _saveTimings();
    QCoro::Task<> _selectTime(int card);
    void _repairSettings();

    QWidget *_bar();
    QWidget *_editor();
    QWidget *_errorView();
    QPushButton *_timeCard(TimeCard &card);
    void _refresh();
    void _focusFirstControl();
    bool _shown() const;

    FirestoreTimingStore _store;
    QString _businessId;

    QTime _openTime {9, 0};
    QTime _closeTime {20, 0};
    QTime _breakStart {13, 0};
    QTime _breakEnd {14, 0};
    /// Index into businessOffDayLabels: 0 for none, 1 (Monday) to 7 (Sunday).
    int _offDay = 7;
    bool _breakEnabled = true;
    bool _loading = true;
    bool _saving = false;
    bool _needsCorrection = false;
    bool _noSavedTimings = false;
    bool _replacing = false;
    std::optional<QString> _loadError;
    std::optional<QString> _saveError;
    Generation _loads;

    std::array<TimeCard, 4> _cards;
    QPushButton *_back = nullptr;
    PageStates *_states = nullptr;
    QWidget *_errorPage = nullptr;
    QLabel *_loadErrorLabel = nullptr;
    QPushButton *_retryButton = nullptr;
    QPushButton *_repairButton = nullptr;
    QWidget *_editorPage = nullptr;
    QLabel *_stateNote = nullptr;
    QCheckBox *_breakSwitch = nullptr;
    QWidget *_breakCards = nullptr;
    QComboBox *_offDayBox = nullptr;
    QLabel *_saveErrorLabel = nullptr;
    QPushButton *_saveButton = nullptr;
    QProgressBar *_saveProgress = nullptr;
};

} // namespace parvelo
