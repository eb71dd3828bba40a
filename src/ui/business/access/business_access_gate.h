#pragma once

#include "ui/business/access/business_unavailable_page.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace parvelo {

class BusinessAccessController;
class BusinessAccessScope;
class Navigator;

/// The business side of the application: owns the access controller of the signed-in user
/// and shows a waiting page while the decision is unknown, the business home when access is
/// allowed, and the access page otherwise, in a navigator of its own under the access scope.
/// Whenever the decision changes in substance, every page pushed on that navigator is dropped
/// and it starts again from its first page.
class BusinessAccessGate final : public QWidget
{
    Q_OBJECT

public:
    /// Makes the business home page; the gate's navigator takes ownership.
    using PageBuilder = std::function<QWidget *(BusinessAccessController &controller)>;

    BusinessAccessGate(std::unique_ptr<BusinessAccessController> controller, PageBuilder builder,
                       BusinessAccessActions actions, QWidget *parent = nullptr);
    ~BusinessAccessGate() override;

    BusinessAccessController &controller() const { return *_controller; }
    /// The navigator of the business pages; every page and dialog of the business side goes
    /// on it, so that each finds the access scope above it.
    Navigator *navigator() const { return _navigator; }
    bool isWaiting() const;

private:
    void _update();

    std::unique_ptr<BusinessAccessController> _controller;
    PageBuilder _builder;
    BusinessAccessActions _actions;
    QStackedLayout *_stack = nullptr;
    QWidget *_waitingPage = nullptr;
    BusinessAccessScope *_scope = nullptr;
    Navigator *_navigator = nullptr;
    std::optional<QString> _lastKey;
};

} // namespace parvelo
