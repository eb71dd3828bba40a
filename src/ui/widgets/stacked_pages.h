#pragma once

#include <QString>

#include <functional>

class QStackedLayout;
class QWidget;

namespace parvelo {

/// The one page a view shows for the state it is in, laid out edge to edge on the view. A
/// state's page is built when the state is entered, so that re-entering the same state keeps
/// the page (and what the user did on it); the page left is deleted later.
class StackedPages final
{
public:
    explicit StackedPages(QWidget &host);
    StackedPages(const StackedPages &) = delete;
    StackedPages &operator=(const StackedPages &) = delete;

    /// Shows the page that `build` makes under `state`, unless `state` is shown already;
    /// returns whether it built one.
    bool show(const QString &state, const std::function<QWidget *()> &build);

    QWidget *current() const { return _page; }
    const QString &state() const { return _state; }

private:
    QStackedLayout *_stack;
    QWidget *_page = nullptr;
    QString _state;
};

} // namespace parvelo
