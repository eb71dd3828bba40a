/*
 * Pairs each way a print request can end with a status and the Hindi message it carries. Several
 * outcomes share one status, so only the message tells them apart.
 */
#include "models/printing/print_result.h"

using namespace Qt::StringLiterals;

namespace parvelo {

const char *PrintRequestExpired::what() const noexcept
{
    // A string literal outlives the exception, so the returned pointer stays valid after it is
    // gone.
    return "Print request cancelled because the active session changed.";
}

PrintJobResult PrintJobResult::submitted()
{
    // Acceptance by the print service is no proof of paper, which is why the message asks for a
    // look at the printer.
    return {PrintJobStatus::submitted, u"प्रिंट सेवा ने अनुरोध स्वीकार किया। प्रिंटर पर पर्ची जाँचें।"_s};
}

PrintJobResult PrintJobResult::cancelled()
{
    return {PrintJobStatus::cancelled, u"प्रिंट रद्द किया गया।"_s};
}

PrintJobResult PrintJobResult::failed()
{
    return {PrintJobStatus::failed,
            u"प्रिंट अनुरोध पूरा नहीं हुआ। दोबारा प्रिंट करने से पहले प्रिंटर पर पर्ची जाँचें।"_s};
}

PrintJobResult PrintJobResult::busy()
{
    // A running job counts as unavailable, the same status as missing Bluetooth, although waiting
    // is enough to clear it.
    return {PrintJobStatus::unavailable, u"एक प्रिंट अनुरोध चल रहा है। उसके पूरा होने की प्रतीक्षा करें।"_s};
}

PrintJobResult PrintJobResult::cannotPrint()
{
    return {PrintJobStatus::unavailable,
            u"इस प्लेटफ़ॉर्म पर प्रिंटिंग उपलब्ध नहीं है। Android या Windows इस्तेमाल करें।"_s};
}

PrintJobResult PrintJobResult::permissionDenied()
{
    return {PrintJobStatus::unavailable, u"प्रिंटर जोड़ने के लिए Nearby devices / ब्लूटूथ की अनुमति दें।"_s};
}

PrintJobResult PrintJobResult::bluetoothUnavailable()
{
    return {PrintJobStatus::unavailable, u"इस डिवाइस पर ब्लूटूथ उपलब्ध नहीं है।"_s};
}

PrintJobResult PrintJobResult::fromDocumentException(const PrintDocumentException &error)
{
    return {PrintJobStatus::failed, error.message()};
}

} // namespace parvelo
