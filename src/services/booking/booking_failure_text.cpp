#include "services/booking/booking_failure_text.h"

#include "platform/errors.h"
#include "services/api/secure_api_exception.h"

using namespace Qt::StringLiterals;

namespace parvelo {

QString bookingFailureText(const std::exception_ptr &error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const SecureApiException &failure) {
        return failure.message();
    } catch (const StateError &failure) {
        return failure.message();
    } catch (const ArgumentError &failure) {
        return failure.message().isEmpty() ? u"Check the patient details."_s : failure.message();
    } catch (...) {
        // Whatever else failed, the screen shows its own text: a failure never shows as none.
        return fallback;
    }
}

QString bookingRecoveryFailureText(const std::exception_ptr &error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const SecureApiException &failure) {
        return failure.message();
    } catch (const StateError &failure) {
        return failure.message();
    } catch (...) {
        // As above: anything else gets the screen's own text.
        return fallback;
    }
}

} // namespace parvelo
