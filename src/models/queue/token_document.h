#pragma once

#include "models/queue/token_schema.h"
#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

class BillingSnapshot;
class DocumentSnapshot;

/// What the back end copies from the business profile onto every token it issues, so that a
/// slip printed later names the doctor as they were that day. Null copies are left off.
struct TokenIssuer
{
    Value businessName;
    Value ownerName;
    Value doctorDegree;
    Value doctorRegistrationNumber;
    Value professionalDesignation;
};

/// A token of a day queue, read once where it arrives. Readers take fields, never keys.
///
/// The fields the counter types (name, phone, age, vitals, address) stay as stored values:
/// older clients wrote numbers for some of them and each screen formats them its own way. A
/// document keeps every key it was read with, known or not, so that toMap() gives back what
/// was stored plus the changes made through the setters, in the stored order.
class TokenDocument final
{
public:
    /// An empty token, to be filled through the setters.
    TokenDocument() = default;
    /// Never fails: anything but a map reads as an empty token.
    static TokenDocument fromMap(const Value &data);
    /// A missing document reads as an empty token.
    static TokenDocument fromSnapshot(const DocumentSnapshot &snapshot);

    /// A whole number from 1 (7 and 7.0 both give 7); none for anything else.
    std::optional<qint64> tokenNumber() const { return _tokenNumber; }
    /// The text, or empty when the status is missing or not a text.
    const QString &status() const { return _status; }
    bool hasStatus(QStringView status) const { return _hasStatusText && _status == status; }
    /// Texts, empty when missing or not a text.
    const QString &businessId() const { return _businessId; }
    const QString &queueId() const { return _queueId; }
    const QString &paymentStatus() const { return _paymentStatus; }
    const QString &diagnosticStatus() const { return _diagnosticStatus; }
    /// Whether the token is away for tests: the queue neither calls nor moves it meanwhile.
    bool isAwaitingTests() const
    {
        return _diagnosticStatus == TokenDiagnosticStatus::awaitingTests;
    }
    const QString &onlinePaymentStatus() const { return _onlinePaymentStatus; }

    bool isFollowUp() const { return _isFollowUp; }
    bool bookedByCustomer() const { return _bookedByCustomer; }
    /// The counter's priority flags; an online booking never has priority, whatever it says.
    bool isVip() const { return _isVip && !_bookedByCustomer; }
    bool isEmergency() const { return _isEmergency && !_bookedByCustomer; }
    bool consultationFeeFinalized() const { return _consultationFeeFinalized; }

    /// Null while the token names no patient record; any other non-text is a damaged link.
    const Value &patientId() const { return field(TokenSchema::Field::patientId); }
    const Value &customerName() const { return field(TokenSchema::Field::customerName); }
    const Value &customerPhone() const { return field(TokenSchema::Field::customerPhone); }
    const Value &age() const { return field(TokenSchema::Field::age); }
    const Value &gender() const { return field(TokenSchema::Field::gender); }
    const Value &address() const { return field(TokenSchema::Field::address); }
    const Value &weight() const { return field(TokenSchema::Field::weight); }
    const Value &bp() const { return field(TokenSchema::Field::bp); }
    const Value &pulse() const { return field(TokenSchema::Field::pulse); }
    const Value &spo2() const { return field(TokenSchema::Field::spo2); }
    const Value &bloodSugar() const { return field(TokenSchema::Field::bloodSugar); }
    const Value &rbs() const { return field(TokenSchema::Field::rbs); }
    const Value &symptoms() const { return field(TokenSchema::Field::symptoms); }
    const Value &tests() const { return field(TokenSchema::Field::tests); }
    const Value &category() const { return field(TokenSchema::Field::category); }
    /// The queue's day key as stored; readers that print it refuse a damaged one.
    const Value &queueDate() const { return field(TokenSchema::Field::queueDate); }
    /// Null unless the customer paid online.
    const Value &onlinePaymentIntentId() const
    {
        return field(TokenSchema::Field::onlinePaymentIntentId);
    }
    /// Null or "" while no online customer holds the token.
    const Value &customerUid() const { return field(TokenSchema::Field::customerUid); }
    /// The link to the token's latest referral as stored; null on a token never referred.
    const Value &diagnosticOrderId() const { return field(TokenSchema::Field::diagnosticOrderId); }
    const Value &diagnosticRevision() const
    {
        return field(TokenSchema::Field::diagnosticRevision);
    }
    /// Who skipped or added it; none when the key is absent (a stored null is present).
    std::optional<Value> actionBy() const { return present(TokenSchema::Field::actionBy); }
    std::optional<Value> addedBy() const { return present(TokenSchema::Field::addedBy); }
    /// The frozen bill as stored; none when the key is absent (a stored null is present).
    std::optional<Value> billing() const { return present(TokenSchema::Field::billing); }
    /// The frozen bill, checked; a StateError as BillingSnapshot::fromMap gives one.
    BillingSnapshot bill() const;
    /// The medicines of the last saved prescription: null before the first save.
    const Value &prescribedMedicines() const
    {
        return field(TokenSchema::Field::prescribedMedicines);
    }
    /// The profile copies made when the token was issued; null when not copied.
    const Value &businessName() const { return field(TokenSchema::Field::businessName); }
    const Value &ownerName() const { return field(TokenSchema::Field::ownerName); }
    const Value &doctorDegree() const { return field(TokenSchema::Field::doctorDegree); }
    /// Present even when not a text: the token then decided that none is printed.
    std::optional<Value> doctorRegistrationNumber() const
    {
        return present(TokenSchema::Field::doctorRegistrationNumber);
    }

    void setTokenNumber(qint64 number);
    void setStatus(QStringView status);
    void setBusinessId(const QString &businessId);
    void setQueueId(const QString &queueId);
    void setQueueDate(const QString &dateKey);
    /// A server timestamp sentinel or a Timestamp.
    void setTimestamp(const Value &timestamp);
    /// The bill and the follow-up flag that every reader takes from it.
    void setBill(const BillingSnapshot &bill);
    void setCategory(const Value &category);
    void setPaymentStatus(QStringView status);
    void setBookedByCustomer(bool booked);
    void setIssuer(const TokenIssuer &issuer);
    /// The fields a counter request carries (see allowedTokenFields), in its order; a field
    /// already set keeps its place and takes the request's value.
    void setRequestFields(const ValueMap &fields);

    /// The stored form: every key read, with the changes made since.
    ValueMap toMap() const { return _stored.map(); }
    /// The same, for callers that take a whole document.
    const Value &toValue() const { return _stored; }

    bool operator==(const TokenDocument &other) const { return _stored == other._stored; }

private:
    const Value &field(QStringView key) const { return _stored[key]; }
    std::optional<Value> present(QStringView key) const;
    void put(QStringView key, Value value);
    void read();

    Value _stored = Value(ValueMap {});
    std::optional<qint64> _tokenNumber;
    QString _status;
    bool _hasStatusText = false;
    QString _businessId;
    QString _queueId;
    QString _paymentStatus;
    QString _diagnosticStatus;
    QString _onlinePaymentStatus;
    bool _isFollowUp = false;
    bool _bookedByCustomer = false;
    bool _isVip = false;
    bool _isEmergency = false;
    bool _consultationFeeFinalized = false;
};

} // namespace parvelo
