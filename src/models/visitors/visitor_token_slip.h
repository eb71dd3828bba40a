#pragma once

#include "models/printing/print_paragraph.h"
#include "platform/value.h"

#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

/// The texts a visitor slip refuses to print with.
namespace VisitorTokenSlipText {
inline const QString incomplete = QStringLiteral("विजिटर टोकन की जानकारी अधूरी है।");
inline const QString tooLong = QStringLiteral("विजिटर टोकन की जानकारी बहुत लंबी है।");
} // namespace VisitorTokenSlipText

/// A visitor token as the slip takes it: its number and its token map, frozen once made.
struct VisitorTokenCopy
{
    qint64 tokenNumber = 0;
    ValueMap token;
};

/// What a visitor slip prints of a token, each value as text and trimmed. The token itself is
/// never checked here: a slip that cannot print says so when its paragraphs are asked for, so
/// that the receipt still shows what the token holds.
class VisitorTokenSlip final
{
public:
    /// Counted over the paragraphs' texts, labels included.
    static constexpr qsizetype kMaxTextLength = 25'000;

    qint64 tokenNumber = 0;
    QString businessName;
    QString ownerName;
    QString professionalDesignation;
    QString queueDate;
    QString customerName;
    QString customerPhone;
    QString address;

    /// Reads the token map's slip keys: a missing or null value is "", anything else its
    /// slipValueText, trimmed. Anything but a map reads as a token without values.
    static VisitorTokenSlip fromToken(qint64 tokenNumber, const Value &token);

    /// The console's copy of a queue token for its slip: the token map with the business's
    /// name, owner and designation from `businessProfile` ("" for each the profile lacks) and
    /// the token's queue date, or, when it has none, the part of `queueId` after its last
    /// underscore. None for a token without a valid number.
    static std::optional<VisitorTokenCopy>
    consoleCopy(const Value &token, const Value &businessProfile, const QString &queueId);

    /// The slip's left-aligned paragraphs: Hindi labels and the bilingual title, or, `english`,
    /// English ones. PrintDocumentException with VisitorTokenSlipText::incomplete for a number
    /// below 1 or a blank visitor or business name, then with VisitorTokenSlipText::tooLong when
    /// the texts hold more than kMaxTextLength UTF-16 units.
    std::vector<PrintParagraph> paragraphs(bool english = false) const;
};

} // namespace parvelo
