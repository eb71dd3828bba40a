#pragma once

#include "services/api/secure_api.h"

#include <QWidget>

#include <QCoroTask>

class QFrame;

namespace parvelo {

/// The home of an older pharmacy or lab operator account: the workspace at once, while the
/// account is upgraded in the background; the back end then changes the role and the router
/// moves on to the new home.
class LegacyProviderUpgrade final : public QWidget
{
    Q_OBJECT

public:
    /// Takes ownership of `workspace`.
    LegacyProviderUpgrade(bool pathology, SecureActionCall secureAction, QWidget *workspace,
                          QWidget *parent = nullptr);

    bool pathology() const { return _pathology; }
    bool isUpgrading() const { return _upgrading; }
    bool hasFailed() const { return _failed; }

private:
    QCoro::Task<> _upgrade();
    void _refresh();

    bool _pathology;
    SecureActionCall _secureAction;
    bool _failed = false;
    bool _upgrading = false;
    QFrame *_banner = nullptr;
};

} // namespace parvelo
