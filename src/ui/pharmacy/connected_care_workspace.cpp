/*
 * Shows the home of one side and reveals a bar for switching once the other side is confirmed. The
 * constructor builds the hidden bar and the first home, then starts two independent probes of the
 * side it was not opened for; a yes from either one leads to _showBoth(). From then on a click on
 * the bar goes through choose() to _showHome(), which replaces the home. The probes start last, so
 * even an answer that arrives during the call finds the bar and layout in place.
 */
#include "ui/pharmacy/connected_care_workspace.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "ui/theme/icons.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QButtonGroup>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace connected_care_workspace_detail {
namespace {

const QString kMedical = u"मेडिकल"_s;
const QString kPathology = u"पैथोलॉजी"_s;

QPushButton *barEntry(const QString &objectName, Sign sign, const QString &text)
{
    auto *entry = new QPushButton(signIcon(sign, paletteColour(ColourRole::Accent)), text);
    entry->setObjectName(objectName);
    entry->setCheckable(true);
    setButtonLook(entry, ButtonLook::Segment);
    entry->setMinimumHeight(48);
    entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return entry;
}

} // namespace
} // namespace connected_care_workspace_detail

namespace care_shell = connected_care_workspace_detail;

ConnectedCareWorkspace::ConnectedCareWorkspace(bool pathology, ConnectedCareWorkspaceDeps deps,
                                               QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _opened(pathology)
    , _pathology(pathology)
{
    setObjectName(u"connectedCareWorkspace"_s);
    _medical
        = care_shell::barEntry(u"connectedCareMedical"_s, Sign::Pharmacy, care_shell::kMedical);
    _lab = care_shell::barEntry(u"connectedCarePathology"_s, Sign::Microscope,
                                care_shell::kPathology);
    _entries = new QButtonGroup(this);
    _entries->setExclusive(true);
    // These ids are the indexes choose() expects, so the two must change together.
    _entries->addButton(_medical, 0);
    _entries->addButton(_lab, 1);
    // idClicked follows clicks, not setChecked(), so the check that _showHome() sets does not lead
    // back into choose().
    connect(_entries, &QButtonGroup::idClicked, this, &ConnectedCareWorkspace::choose);
    _bar = layout::panel(u"connectedCareBar"_s,
                         layout::row({_medical, _lab}, {.spacing = 0, .margins = QMargins()}));
    setSurface(_bar, SurfaceLook::FramedPanel);
    _bar->hide();
    _layout = layout::set(this, layout::column({_bar}, {.spacing = 0, .margins = QMargins()}));
    _showHome();

    if (_deps.watchMemberships) {
        QPointer<ConnectedCareWorkspace> guard(this);
        // Opened for the lab (true), this asks about the medical store (false). A later false is
        // ignored, and the guard covers an answer that comes after the widget is gone.
        _other = _deps.watchMemberships(!_opened, [guard](bool linked) {
            if (guard && linked)
                guard->_showBoth();
        });
    }
    detach(_loadOtherArchive());
}

void ConnectedCareWorkspace::choose(int index)
{
    const bool pathology = index == 1;
    // A click on the entry already checked is reported too; rebuilding then would throw away the
    // state of the home in use.
    if (pathology == _pathology)
        return;
    _pathology = pathology;
    _showHome();
}

void ConnectedCareWorkspace::_showHome()
{
    // A home of the other side is built afresh: its reader starts from the beginning.
    if (_home) {
        // deleteLater() leaves the old home alive until the event loop runs again, so it is hidden
        // first and takes no room beside the new one.
        _home->hide();
        _home->deleteLater();
        _home = nullptr;
    }
    const auto &build = _pathology ? _deps.labHome : _deps.medicalHome;
    _home = build ? build() : nullptr;
    // An unset factory or one that returns null gives an empty widget, so _home can be used
    // without a check from here on.
    if (!_home)
        _home = new QWidget;
    _home->setParent(this);
    _layout->insertWidget(0, _home, 1);
    // Changing a widget's parent hides it, so it has to be shown explicitly.
    _home->show();
    setFocusProxy(_home);
    (_pathology ? _lab : _medical)->setChecked(true);
    // The chosen entry is filled with the accent: its sign turns to the colour on it.
    const auto mark = [](QPushButton *entry, Sign sign, bool chosen) {
        setChosen(entry, chosen);
        entry->setIcon(
            signIcon(sign, paletteColour(chosen ? ColourRole::OnAccent : ColourRole::Accent)));
    };
    mark(_medical, Sign::Pharmacy, !_pathology);
    mark(_lab, Sign::Microscope, _pathology);
}

void ConnectedCareWorkspace::_showBoth()
{
    // Both probes may say yes, and the watch may do so repeatedly.
    if (_both)
        return;
    _both = true;
    _bar->show();
}

QCoro::Task<> ConnectedCareWorkspace::_loadOtherArchive()
{
    if (!_deps.hasBills)
        co_return;
    QPointer<ConnectedCareWorkspace> guard(this);
    // attempt() turns a failed read into an Outcome, so the detached task does not end in an
    // exception.
    auto reading = attempt(_deps.hasBills(!_opened));
    const Outcome<bool> found = co_await reading;
    // A failed read is a "no", like every other answer the server did not confirm.
    if (guard && found && found.value())
        guard->_showBoth();
}

} // namespace parvelo
