#pragma once

#include "platform/subscription.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>

class QButtonGroup;
class QPushButton;
class QVBoxLayout;

namespace parvelo {

/// What the connected-care workspace is made of: its two homes and its two probes of the
/// other side.
struct ConnectedCareWorkspaceDeps
{
    /// A new medical store's home (PharmacyScreen) and a new lab home (PathologyScreen); the
    /// workspace takes ownership.
    std::function<QWidget *()> medicalHome;
    std::function<QWidget *()> labHome;
    /// Follows whether the server confirms an active link of the signed-in number on the
    /// side `pathology` names (ConnectedCareProbes::watchMemberships in the program).
    std::function<Subscription(bool pathology, std::function<void(bool)> onValue)> watchMemberships;
    /// Whether the signed-in user has a bill of the side `pathology` names, from the server
    /// (ConnectedCareProbes::hasBills in the program).
    std::function<QCoro::Task<bool>(bool pathology)> hasBills;
};

/// The shell of a medical store's or a lab's operator: the home of one side, and a bar to
/// switch to the other once the operator is found to work there too (an active link the
/// server confirms, or bills of that side from before). The bar, once shown, stays.
class ConnectedCareWorkspace final : public QWidget
{
    Q_OBJECT

public:
    /// `pathology` true opens the lab side, false the medical store's.
    ConnectedCareWorkspace(bool pathology, ConnectedCareWorkspaceDeps deps,
                           QWidget *parent = nullptr);

    bool pathology() const { return _pathology; }
    bool showsBothSides() const { return _both; }
    /// The home shown now.
    QWidget *home() const { return _home; }

    /// Shows the side of entry `index` of the bar: 0 the medical store's, 1 the lab's.
    void choose(int index);

private:
    void _showHome();
    void _showBoth();
    QCoro::Task<> _loadOtherArchive();

    ConnectedCareWorkspaceDeps _deps;
    /// The side the workspace was opened for; the probes ask about the other one.
    bool _opened;
    bool _pathology;
    bool _both = false;
    Subscription _other;
    QWidget *_home = nullptr;
    QVBoxLayout *_layout;
    QWidget *_bar;
    QButtonGroup *_entries;
    QPushButton *_medical;
    QPushButton *_lab;
};

} // namespace parvelo
