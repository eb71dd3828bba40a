#pragma once

#include "ui/theme/signs.h"
#include "ui/widgets/links/operator_link_dialog.h"
#include "ui/widgets/snack_bar.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace parvelo {

class PageStates;

/// What differs between the owner's pages of links (labs, medical stores): the words, the
/// names the parts carry and the signs. Every part's name starts with `dialog.prefix`.
struct OperatorLinkScreenKind
{
    OperatorLinkDialogKind dialog;
    QString title;
    QString intro;
    QString notOwner;
    QString addText;
    Sign addSign = Sign::PersonAdd;
    Sign placeSign = Sign::Microscope;
    QString listFailed;
    QString noLinks;
    /// The card's last line: what the linked operator may do.
    QString rightsLine;
    QString editTip;
    QString removeTip;
    QString saved;
    QString removed;
    QString removeFailed;
    QString removeTitle;
    /// The removal question's text after the place's name.
    QString removeQuestionEnd;
    /// Stands for the place's name in the question when it has none.
    QString unnamedPlace;
};

/// What the page does with the store; each call asks again who is signed in.
struct OperatorLinkActions
{
    /// Saves the typed texts for the page's clinic.
    std::function<QCoro::Task<>(OperatorLinkEntry entry)> save;
    /// Leaves the link of the "+91" number inactive.
    std::function<QCoro::Task<>(QString phoneE164)> revoke;
};

/// The clinic owner's page of the operators linked to the clinic by their mobile numbers, with
/// an add, and an edit and a removal on each link. Anyone but the owner sees only the owner's
/// text. The page follows nothing itself: its owner hands it each state of the list.
class OperatorLinkScreen : public QWidget
{
    Q_OBJECT

public:
    enum class ListPhase { loading, failed, ready };

    /// `owner` is decided once by the caller; only the owner's page has the list and the add.
    OperatorLinkScreen(OperatorLinkScreenKind kind, bool owner, OperatorLinkActions actions,
                       QWidget *parent = nullptr);
    ~OperatorLinkScreen() override;

    /// Shows the list as it stands: `links` (numbers in the "+91" form) in the order given.
    void showLinks(ListPhase phase, const std::vector<OperatorLinkEntry> &links);

    /// The numbers whose removal is running.
    const std::set<QString> &removals() const { return _removals; }

protected:
    /// The row of the page's bar, for buttons after the title.
    QHBoxLayout *barRow() const { return _barRow; }
    /// "Retry" under a failed list: follow it anew.
    virtual void retryList() = 0;

private:
    QWidget *_buildOwnerBody();
    QWidget *_buildCard(const OperatorLinkEntry &link);
    void _refreshCards();

    QCoro::Task<> _edit(std::optional<OperatorLinkEntry> link);
    QCoro::Task<> _remove(OperatorLinkEntry link);
    void _showMessage(const QString &text, SnackBarKind kind = SnackBarKind::Info);

    const OperatorLinkScreenKind _kind;
    const OperatorLinkActions _actions;
    std::set<QString> _removals;

    QHBoxLayout *_barRow = nullptr;
    PageStates *_states = nullptr;
    QWidget *_cards = nullptr;
    QVBoxLayout *_cardsColumn = nullptr;
    QPushButton *_add = nullptr;
};

} // namespace parvelo
