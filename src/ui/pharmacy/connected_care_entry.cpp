/*
 * Asks the operator for one of two sides and then opens a workspace for it. The dialog turns a
 * click into a bool, false for the medical store and true for the lab, and ask() hands it on as an
 * optional that stays empty when the dialog is rejected. openConnectedCareEntry waits for that
 * answer, checks that its surroundings are still there, and builds the workspace with the bool as
 * its first argument. It then stays suspended until the pushed page is left, so a caller that
 * awaits it also learns when the visit is over.
 */
#include "ui/pharmacy/connected_care_entry.h"

#include "ui/theme/icons.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace connected_care_entry_detail {
namespace {

const QString kTitle = u"जुड़े क्लिनिक से मिले पर्चे"_s;
const QString kText = u"जिस मोबाइल नंबर से आप लॉगिन हैं, डॉक्टर को वही नंबर जोड़ना होगा। अपनी सेवा "
                      u"चुनें; जुड़े क्लिनिक के पर्चे और आपके सेव बिल यहीं मिलेंगे।"_s;
const QString kMedical = u"मेडिकल"_s;
const QString kMedicalLine = u"दवाइयों के पर्चे और बिल"_s;
const QString kPathology = u"पैथोलॉजी"_s;
const QString kPathologyLine = u"टेस्ट-पर्चे और जाँच के बिल"_s;
const QString kClose = u"बंद करें"_s;
const QString kPageTitle = u"मिले पर्चे / बिल"_s;
constexpr int kContentWidth = 420;

// The format is set before the text so that Qt never tries to detect rich text in it. Mouse events
// pass through the label, so a click on a sign or a title inside a row still reaches the button
// beneath.
QLabel *plainLabel(const QString &objectName, const QString &text)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

/// One side to choose: its sign, name and line, and a chevron.
QPushButton *choiceRow(const QString &objectName, Sign sign, const QString &title,
                       const QString &line)
{
    auto *row = new QPushButton;
    row->setObjectName(objectName);
    // The button has no text of its own, since its words sit in child labels, so a screen reader
    // needs the name given here.
    row->setAccessibleName(title);
    setButtonLook(row, ButtonLook::Tile);
    // QPushButton derives its size hint from its own text and icon, both empty here, and not from
    // the layout placed inside it. Without a minimum height the name and its line could be
    // squeezed.
    row->setMinimumHeight(60);
    auto *icon = plainLabel(objectName + u"Sign"_s, {});
    icon->setPixmap(signPixmap(sign, paletteColour(ColourRole::Accent), 28));
    auto *name = plainLabel(objectName + u"Title"_s, title);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto *subtitle = plainLabel(objectName + u"Line"_s, line);
    setTone(subtitle, ColourRole::MutedText);
    auto *chevron = plainLabel(objectName + u"Chevron"_s, {});
    chevron->setPixmap(signPixmap(Sign::ChevronRight, paletteColour(ColourRole::MutedText), 20));
    layout::set(
        row,
        layout::row({icon,
                     layout::Item(layout::column({name, subtitle}, {.spacing = 2, .margins = {}}))
                         .stretched(1),
                     chevron},
                    {.spacing = 12, .margins = QMargins(12, 8, 12, 8)}));
    return row;
}

} // namespace
} // namespace connected_care_entry_detail

namespace care_entry = connected_care_entry_detail;

ConnectedCareEntry::ConnectedCareEntry(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"connectedCareEntry"_s);
    setWindowTitle(care_entry::kTitle);

    auto *title = care_entry::plainLabel(u"connectedCareEntryTitle"_s, care_entry::kTitle);
    setTitleFont(*title, 1.2);
    auto *text = care_entry::plainLabel(u"connectedCareEntryText"_s, care_entry::kText);
    text->setWordWrap(true);
    QPushButton *medical = care_entry::choiceRow(u"connected-care-medical"_s, Sign::Pharmacy,
                                                 care_entry::kMedical, care_entry::kMedicalLine);
    QPushButton *pathology
        = care_entry::choiceRow(u"connected-care-pathology"_s, Sign::Microscope,
                                care_entry::kPathology, care_entry::kPathologyLine);
    // The choice is stored before accept(), because whoever reacts to the dialog's end reads
    // choice() and must not find it still empty.
    connect(medical, &QPushButton::clicked, this, [this] {
        _choice = false;
        accept();
    });
    connect(pathology, &QPushButton::clicked, this, [this] {
        _choice = true;
        accept();
    });

    auto *content = new QWidget;
    content->setFixedWidth(care_entry::kContentWidth);
    layout::set(content,
                layout::column({text, layout::spacing(8), medical, pathology},
                               {.spacing = 8, .margins = QMargins(0, 0, 0, 0)}));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"connectedCareEntryScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    // The horizontal scroll bar is off, so a viewport narrower than the fixed content would cut it
    // with no way to reach the rest. The minimum is therefore a little wider than the content: 420
    // + 4 = 424.
    scroll->setMinimumWidth(care_entry::kContentWidth + 4);
    scroll->setMinimumHeight(content->sizeHint().height());

    auto *buttons = new QDialogButtonBox;
    QPushButton *close = buttons->addButton(care_entry::kClose, QDialogButtonBox::RejectRole);
    close->setObjectName(u"connectedCareEntryClose"_s);
    // Push buttons in a dialog are auto-default unless told otherwise, and one that gains the
    // focus takes over the default role. Turning this off leaves that role to the rows.
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout::set(this,
                layout::column({title, scroll, buttons},
                               {.spacing = 12, .margins = QMargins(20, 16, 20, 12)}));
    // Enter takes the row that has the focus, the medical store's at first; Esc closes.
    medical->setDefault(true);
    medical->setFocus();
}

QCoro::Task<std::optional<bool>> ConnectedCareEntry::ask(QWidget *parent)
{
    auto *dialog = new ConnectedCareEntry(parent);
    QPointer<ConnectedCareEntry> chosen(dialog);
    // The answer is read through a QPointer, so a dialog destroyed early, for instance along with
    // its parent, counts as no choice.
    return openDialog<bool>(dialog, [chosen]() -> std::optional<bool> {
        return chosen ? chosen->choice() : std::nullopt;
    });
}

QCoro::Task<> openConnectedCareEntry(QWidget *context, ConnectedCareWorkspaceDeps deps)
{
    QPointer<QWidget> guard(context);
    // The nearest navigator: a page inside a workspace asks over its own.
    QPointer<Navigator> navigator(Navigator::of(context));
    if (!navigator)
        co_return;
    auto asking = ConnectedCareEntry::ask(navigator);
    const std::optional<bool> side = co_await asking;
    // The wait can last as long as the operator likes, so everything is checked again. A context
    // that is merely hidden by now also ends the flow, which keeps a page from appearing over
    // something else.
    if (!side || !guard || !navigator || !guard->isVisible())
        co_return;
    auto *page = new QWidget;
    page->setObjectName(u"connectedCarePage"_s);
    PageBar bar = pageBar(page, u"connectedCarePage"_s, care_entry::kPageTitle);
    auto *workspace = new ConnectedCareWorkspace(*side, std::move(deps));
    layout::set(page,
                layout::column({bar.bar, layout::Item(workspace).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    // Focus given to the page passes to the workspace, which in turn passes it to its current
    // home.
    page->setFocusProxy(workspace);
    auto leaving = navigator->pushForResult<bool>(page);
    page->setFocus(Qt::OtherFocusReason);
    co_await leaving;
}

} // namespace parvelo
