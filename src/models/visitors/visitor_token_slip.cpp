/*
 * Prepares a visitor token for printing, from its stored map to finished paragraphs. consoleCopy()
 * puts the business's details and a queue date into a copy of the token map, fromToken() reads
 * such a map into plain strings, and paragraphs() lays those strings out. Refusals come late:
 * fromToken() accepts whatever it is given, and only paragraphs() throws when something needed is
 * absent or the text is too long.
 */
#include "models/visitors/visitor_token_slip.h"

#include "models/business/business_profile.h"
#include "models/printing/print_result.h"
#include "models/printing/slip_value_text.h"
#include "models/queue/token_schema.h"

namespace parvelo {

using namespace Qt::StringLiterals;

namespace visitor_token_slip {
namespace {

// A stored null is as good as a missing key: no slip prints "null".
QString slipText(const Value &token, QStringView key)
{
    // Text made only of blanks comes out empty, which is what lets paragraphs() decide with
    // isEmpty() whether a line is printed.
    const Value &value = token[key];
    return value.isNull() ? QString() : slipValueText(value).trimmed();
}

// A value that is present keeps its stored type here; turning it into text is left to slipText().
Value profileCopy(const Value &profile, QStringView key)
{
    const Value &value = profile[key];
    return value.isNull() ? Value(QString()) : value;
}

PrintParagraph slipLine(QString text, double size, bool bold = false)
{
    return PrintParagraph(std::move(text), {.size = size, .bold = bold, .align = PrintAlign::left});
}

/// The slip's two label sets side by side: every label is chosen once, here.
class SlipWords final
{
public:
    explicit SlipWords(bool english)
        : _english(english)
    { }

    QString labelled(const QString &hindi, const QString &english, const QString &value) const
    {
        // With the label "Date" and the value "5 May" this gives "Date: 5 May".
        return (_english ? english : hindi) + u": "_s + value;
    }
    QString operator()(const QString &hindi, const QString &english) const
    {
        return _english ? english : hindi;
    }

private:
    bool _english;
};

} // namespace
} // namespace visitor_token_slip

VisitorTokenSlip VisitorTokenSlip::fromToken(qint64 tokenNumber, const Value &token)
{
    using visitor_token_slip::slipText;
    namespace TokenField = TokenSchema::Field;
    VisitorTokenSlip slip;
    slip.tokenNumber = tokenNumber;
    slip.businessName = slipText(token, TokenField::businessName);
    slip.ownerName = slipText(token, TokenField::ownerName);
    slip.professionalDesignation = slipText(token, TokenField::professionalDesignation);
    slip.queueDate = slipText(token, TokenField::queueDate);
    slip.customerName = slipText(token, TokenField::customerName);
    slip.customerPhone = slipText(token, TokenField::customerPhone);
    slip.address = slipText(token, TokenField::address);
    return slip;
}

std::optional<VisitorTokenCopy> VisitorTokenSlip::consoleCopy(const Value &token,
                                                              const Value &businessProfile,
                                                              const QString &queueId)
{
    using visitor_token_slip::profileCopy;
    namespace TokenField = TokenSchema::Field;
    const std::optional<qint64> number = tokenNumberOf(token);
    if (!number)
        return std::nullopt;
    // The inserts below work on this copy of the map, so the caller's token stays as it was.
    VisitorTokenCopy copy {*number, token.map()};
    // The profile wins over what the token already carried under these three keys, even when the
    // profile has nothing and the entry becomes "".
    copy.token.insert(TokenField::businessName.toString(),
                      profileCopy(businessProfile, BusinessProfile::businessName));
    copy.token.insert(TokenField::ownerName.toString(),
                      profileCopy(businessProfile, BusinessProfile::name));
    copy.token.insert(TokenField::professionalDesignation.toString(),
                      profileCopy(businessProfile, BusinessProfile::professionalDesignation));
    // An empty date counts as none: the queue's own id still knows the day.
    const Value &queueDate = token[TokenField::queueDate];
    // Only text can be blank; a value of another type counts as a date unless it is null.
    const bool hasDate
        = queueDate.isText() ? !queueDate.text().trimmed().isEmpty() : !queueDate.isNull();
    // For "a_b_2030-01-02" this stores "2030-01-02". Without an underscore lastIndexOf() gives -1,
    // so the copy starts at 0 and the whole id is taken.
    if (!hasDate)
        copy.token.insert(TokenField::queueDate.toString(),
                          queueId.mid(queueId.lastIndexOf(u'_') + 1));
    return copy;
}

std::vector<PrintParagraph> VisitorTokenSlip::paragraphs(bool english) const
{
    using visitor_token_slip::slipLine;
    // Checked before any line is built. The fields are public and are not trimmed here, so a name
    // of blanks set directly, not through fromToken(), would pass.
    if (tokenNumber < 1 || customerName.isEmpty() || businessName.isEmpty())
        throw PrintDocumentException(VisitorTokenSlipText::incomplete);

    const visitor_token_slip::SlipWords words(english);
    std::vector<PrintParagraph> lines;
    lines.push_back(slipLine(businessName, 16, true));
    if (!ownerName.isEmpty())
        lines.push_back(slipLine(ownerName, 12, true));
    // An empty optional field leaves out its whole line, label included, so the slip never shows a
    // label without a value.
    if (!professionalDesignation.isEmpty())
        lines.push_back(slipLine(professionalDesignation, 11));
    lines.push_back(
        slipLine(words(u"विजिटर टोकन / VISITOR TOKEN"_s, u"VISITOR TOKEN"_s), 12, true));
    if (!queueDate.isEmpty())
        lines.push_back(slipLine(words.labelled(u"तारीख"_s, u"Date"_s, queueDate), 11));
    lines.push_back(slipLine(
        words.labelled(u"टोकन नंबर"_s, u"Token No."_s, QString::number(tokenNumber)), 18, true));
    lines.push_back(slipLine(words.labelled(u"नाम"_s, u"Name"_s, customerName), 12, true));
    if (!customerPhone.isEmpty())
        lines.push_back(slipLine(words.labelled(u"मोबाइल"_s, u"Mobile"_s, customerPhone), 11));
    if (!address.isEmpty())
        lines.push_back(slipLine(words.labelled(u"पता"_s, u"Address"_s, address), 11));
    lines.push_back(slipLine(words(u"कृपया अपने टोकन की घोषणा का इंतजार करें।"_s,
                                   u"Please wait for your token announcement."_s),
                             10));

    // Summed over the finished lines because the labels and fixed sentences count too. A total of
    // exactly 25,000 still prints; 25,001 is refused.
    qsizetype characters = 0;
    for (const PrintParagraph &line : lines)
        characters += line.text().size();
    if (characters > kMaxTextLength)
        throw PrintDocumentException(VisitorTokenSlipText::tooLong);
    return lines;
}

} // namespace parvelo
