#pragma once

#include "models/visitors/visitor_case.h"
#include "services/shell/session_context.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace parvelo {

/// What a caller knows of the case it opens. A case opened for a visit or a token has a
/// derived id, so opening it again finds the same case; the visitor's texts only fill a case
/// not yet stored.
struct VisitorCaseEditorValues
{
    std::optional<QString> caseId = std::nullopt;
    /// The office token's day queue and number as text; empty for a case without a token.
    QString queueId = {};
    QString tokenId = {};
    qint64 tokenNumber = 0;
    std::optional<QString> visitId = std::nullopt;
    QString visitorName = {};
    QString visitorPhone = {};
    QString visitorAddress = {};
    QString visitorSubject = {};
    QString visitorDescription = {};
};

/// Pushes the case editor on the navigator that holds `context` and completes with the case
/// as saved, or none when the editor is left without saving (or there is no navigator).
/// `category` is the business's normalised category.
QCoro::Task<std::optional<VisitorCase>> showVisitorCaseEditor(QWidget *context,
                                                              SessionContext session,
                                                              QString businessId, QString category,
                                                              VisitorCaseEditorValues values);

} // namespace parvelo
