#pragma once

#include "models/business/business_access.h"
#include "models/business/business_profile.h"
#include "models/queue/console/token_action.h"
#include "models/queue/queue_intent.h"
#include "models/queue/token_address.h"
#include "models/queue/token_document.h"
#include "models/shell/page_request.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <map>
#include <optional>

namespace parvelo {

class UnbuiltScreenPage;

/// What a token action of the console is run for.
struct TokenActionRequest
{
    TokenAddress address;
    /// The token as the console showed it; the server's copy may be a snapshot ahead.
    TokenDocument token;
    /// The queue as the console showed it at the press. An action that moves the queue names
    /// this state to the back end, which refuses it once the queue has moved on.
    QueueIntent intent;
    /// The access decision and the business profile as the console had them at the press.
    BusinessAccess access;
    BusinessProfileView business;
    /// "owner" or "staff", as the console was opened.
    QString role;
    /// The console: dialogs open over it and messages show on its window.
    QPointer<QWidget> parent;
    /// False once the console is gone, shows another queue session or is no longer open:
    /// work after a wait then ends silently.
    std::function<bool()> isCurrent;
};

/// How a token action ended, for the console to finish it.
struct TokenActionOutcome
{
    /// The token that the action called to the desk, which the console announces.
    std::optional<TokenDocument> called;
};

/// An action on a token of the console that a feature other than the queue owns. The console
/// runs one press of an action at a time.
struct TokenActionHandler
{
    std::function<QCoro::Task<TokenActionOutcome>(TokenActionRequest request)> run;
    /// Only the owner takes it; a staff member's press does nothing.
    bool ownerOnly = false;
    /// It moves the queue through its own service: it starts only while the console moves
    /// nothing, and the console moves nothing until it ends.
    bool movesQueue = false;
};

/// The pages that one feature opens from another, and the actions on the console's tokens that
/// other features own: each feature's module registers the pages it builds, keyed by the
/// dashboard's screens and the console's pages, and its token actions, and the business home
/// and the console open and run them through this without including the features that build
/// them.
///
/// Made once by the program's shell before any page opens; it must outlive every page opened
/// through it.
class ScreenOpener final
{
public:
    /// Builds a new page for the request; the caller takes ownership.
    using PageBuilder = std::function<QWidget *(const PageRequest &request)>;
    /// Opens a screen from `from` its own way, such as a dialog that asks first and pushes
    /// a page only with an answer.
    using Entry = std::function<void(QWidget *from, const PageRequest &request)>;

    /// The page of a screen that is not in this version: an UnbuiltScreenPage with the name
    /// that the list of screens or pages gives it, without its Back when the request is
    /// embedded.
    static PageBuilder unbuiltScreen();
    /// The same page under a name of the module's own; the caller takes ownership.
    static UnbuiltScreenPage *unbuiltPage(const QString &name, bool embedded);

    ScreenOpener() = default;
    ScreenOpener(const ScreenOpener &) = delete;
    ScreenOpener &operator=(const ScreenOpener &) = delete;

    /// Registers the one page of `page`; a second registration of a key is a mistake of the
    /// wiring and throws StateError.
    void add(PageKey page, PageBuilder build);
    /// Registers `page` with an entry that open() runs in place of pushing a page of
    /// `build`; page() still builds one (for an embedded request).
    void add(PageKey page, PageBuilder build, Entry entry);
    void add(TokenAction action, TokenActionHandler handler);

    bool has(PageKey page) const;
    bool has(TokenAction action) const;

    /// The handler registered for `action`; null when none is.
    const TokenActionHandler *tokenAction(TokenAction action) const;

    /// A new page for the request; null when no module registered its key.
    QWidget *page(const PageRequest &request) const;

    /// Pushes a new page for the request on the navigator that holds `from` and gives it the
    /// focus; builds nothing without a navigator or a registered page. The page pushed, or
    /// null. A page registered with an entry runs the entry instead and gives null: whatever
    /// it pushes comes later.
    QWidget *open(QWidget *from, const PageRequest &request) const;

private:
    std::map<PageKey, PageBuilder> _pages;
    std::map<PageKey, Entry> _entries;
    std::map<TokenAction, TokenActionHandler> _tokenActions;
};

} // namespace parvelo
