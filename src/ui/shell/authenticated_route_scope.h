#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace parvelo {

class Navigator;

/// The home of one role in a navigator of its own. The router keys it by uid, role and phone
/// number: a new key throws the scope away with every page on it.
class AuthenticatedRouteScope : public QWidget
{
    Q_OBJECT

public:
    /// `builder` makes the first page; the scope's navigator takes ownership.
    AuthenticatedRouteScope(QString routeKey, const std::function<QWidget *()> &builder,
                            QWidget *parent = nullptr);

    const QString &routeKey() const { return _routeKey; }
    Navigator *navigator() const { return _navigator; }

protected:
    /// Tab and Backtab stop at the first and last control instead of leaving the home.
    bool focusNextPrevChild(bool next) override;

private:
    QString _routeKey;
    Navigator *_navigator = nullptr;
};

/// The scope of the older pharmacy accounts; a type of its own so that its pages can tell.
class PharmacyRouteScope final : public AuthenticatedRouteScope
{
    Q_OBJECT

public:
    using AuthenticatedRouteScope::AuthenticatedRouteScope;
};

} // namespace parvelo
