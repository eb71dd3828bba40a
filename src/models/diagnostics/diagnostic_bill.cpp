/*
 * Turns a stored map into a clinic test bill and reads its fields back on demand. fromMap is the
 * only way in from outside: it checks the shape of the map, then compares the bill with the
 * referral snapshot carried in the same map, and only then reaches the private constructor. The
 * accessors all read from that one kept map, so nothing is cached beside it.
 */
#include "models/diagnostics/diagnostic_bill.h"

#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

void checkBillShape(const Value &document)
{
    const bool valid = document.isMap() && document[u"schemaVersion"] == Value(1)
        && document[u"billId"].isText() && document[u"businessId"].isText()
        && document[u"orderId"].isText() && document[u"orderSnapshot"].isMap()
        && document[u"clinicBill"].isMap();
    if (!valid)
        throw StateError(u"The saved test bill is invalid."_s);
}

bool sameBilledItems(const Value &billed, const Value &referred)
{
    // Equal sizes are settled first because the loop indexes both lists with one counter. The
    // comparison goes by position: the same two tests in swapped order already differ at index 0.
    if (!billed.isList() || !referred.isList() || billed.list().size() != referred.list().size())
        return false;
    for (std::size_t i = 0; i < billed.list().size(); ++i) {
        const Value &a = billed.list()[i];
        const Value &b = referred.list()[i];
        if (!a.isMap() || a[u"testName"] != b[u"testName"] || a[u"pricePaise"] != b[u"pricePaise"])
            return false;
    }
    return true;
}

} // namespace

DiagnosticBill::DiagnosticBill(Value document)
    : _document(std::move(document))
{ }

DiagnosticBill DiagnosticBill::fromMap(const Value &document)
{
    // The shape comes first, so the comparisons below work on ids known to be text and on a bill
    // known to be a map. An exception from parsing the snapshot passes through to the caller.
    checkBillShape(document);
    const DiagnosticReferral order = DiagnosticReferral::fromMap(document[u"orderSnapshot"]);
    const Value &bill = document[u"clinicBill"];
    const Value referred = order.clinicBill();
    // The bill id is compared with the referral's order id, since both documents share one id.
    const bool matches = document[u"businessId"].text() == order.businessId()
        && document[u"orderId"].text() == order.orderId()
        && document[u"billId"].text() == order.orderId()
        && bill[u"totalPaise"] == referred[u"totalPaise"]
        && sameBilledItems(bill[u"items"], referred[u"items"]);
    if (!matches)
        throw StateError(u"The saved test bill does not match its referral."_s);
    return DiagnosticBill(document);
}

QString DiagnosticBill::billId() const
{
    return _document[u"billId"].text();
}

QString DiagnosticBill::orderId() const
{
    return _document[u"orderId"].text();
}

QString DiagnosticBill::businessId() const
{
    return _document[u"businessId"].text();
}

std::optional<Timestamp> DiagnosticBill::createdAt() const
{
    return _document[u"createdAt"].toTimestamp();
}

Value DiagnosticBill::clinicBill() const
{
    return diagnostic_records::requireMap(_document[u"clinicBill"]);
}

ValueList DiagnosticBill::items() const
{
    return diagnostic_records::requireMaps(_document[u"clinicBill"][u"items"]);
}

qint64 DiagnosticBill::totalPaise() const
{
    // A total that does not read as an integer comes back as 0.
    return _document[u"clinicBill"][u"totalPaise"].toInt().value_or(0);
}

DiagnosticReferral DiagnosticBill::order() const
{
    return DiagnosticReferral::fromMap(_document[u"orderSnapshot"]);
}

} // namespace parvelo
