/*
 * Puts the workspace under a banner and sends the "bootstrapProfile" action in the background. The
 * constructor starts the first attempt and the Retry button starts later ones. _upgrade() records
 * the outcome in _failed, from which _refresh() shows or hides the banner.
 */
#include "ui/shell/legacy_provider_upgrade.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvelo {

LegacyProviderUpgrade::LegacyProviderUpgrade(bool pathology, SecureActionCall secureAction,
                                             QWidget *workspace, QWidget *parent)
    : QWidget(parent)
    , _pathology(pathology)
    , _secureAction(std::move(secureAction))
{
    setObjectName(QStringLiteral("legacyProviderUpgrade"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    _banner = new QFrame;
    _banner->setObjectName(QStringLiteral("legacyProviderUpgradeBanner"));
    _banner->setFrameShape(QFrame::StyledPanel);
    auto *bannerLayout = new QHBoxLayout(_banner);
    auto *text = new QLabel(QStringLiteral("Your current work is available. Retry to finish "
                                           "setting up your independent business account."));
    text->setObjectName(QStringLiteral("legacyProviderUpgradeText"));
    text->setWordWrap(true);
    bannerLayout->addWidget(text, 1);
    auto *retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("legacyProviderUpgradeRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { detach(_upgrade()); });
    bannerLayout->addWidget(retry);
    layout->addWidget(_banner);

    layout->addWidget(workspace, 1);
    // _failed is still false, so the banner stays hidden unless an attempt fails.
    _refresh();
    detach(_upgrade());
}

QCoro::Task<> LegacyProviderUpgrade::_upgrade()
{
    // One request runs at a time: a press of Retry during an attempt ends here.
    if (_upgrading)
        co_return;
    const QPointer<LegacyProviderUpgrade> guard(this);
    _upgrading = true;
    ValueMap payload;
    payload.insert(QStringLiteral("customerLogin"), Value(false));
    auto sending = attempt(_secureAction, QStringLiteral("bootstrapProfile"), payload);
    const auto sent = co_await sending;
    // The widget may be deleted during the wait. The guard lives in the coroutine and turns null
    // then, so no member is touched afterwards.
    if (!guard)
        co_return;
    // _failed changes only once the answer is in, so the banner stays up while a retry runs.
    _failed = !sent;
    _upgrading = false;
    _refresh();
}

void LegacyProviderUpgrade::_refresh()
{
    _banner->setVisible(_failed);
}

} // namespace parvelo
