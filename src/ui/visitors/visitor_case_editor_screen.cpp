#include "ui/visitors/visitor_case_editor_screen.h"

namespace parvelo {

// PLACEHOLDER: the editor itself comes next; until then nothing opens.
QCoro::Task<std::optional<VisitorCase>> showVisitorCaseEditor(QWidget *, SessionContext, QString,
                                                              QString, VisitorCaseEditorValues)
{
    co_return std::nullopt;
}

} // namespace parvelo
