// Any text, Hindi and English slips and hostile ones alike, goes to a roll printer as
// printable ASCII and line breaks, or is refused with a PrintDocumentException: never a crash,
// never a character the printer's font lacks.
#include "models/printing/print_result.h"
#include "models/printing/thermal_english_text.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

namespace parvelo::thermal_text_fuzz {
namespace {

int run(const std::uint8_t *data, std::size_t size)
{
    // UTF-8 as the program's texts come; after a UTF-16 byte order mark, raw UTF-16 units, so
    // that unpaired surrogates are tried too.
    QString text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        const qsizetype units = qsizetype(size - 2) / 2;
        text.resize(units);
        for (qsizetype i = 0; i < units; ++i)
            text[i] = QChar(char16_t(data[2 + 2 * i] | (data[3 + 2 * i] << 8)));
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    }
    QString printed;
    try {
        printed = thermalEnglishText(text);
    } catch (const PrintDocumentException &) {
        return 0;
    }
    for (const QChar c : printed)
        fuzzCheck(c == u'\n' || (c >= u' ' && c <= u'~'), "only printable ASCII is printed");
    // Text that is printable already is printed as it stands.
    bool printable = true;
    for (const QChar c : text)
        printable = printable && c >= u' ' && c <= u'~';
    fuzzCheck(!printable || printed == text, "printable ASCII is kept as it is");
    return 0;
}

} // namespace
} // namespace parvelo::thermal_text_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return parvelo::thermal_text_fuzz::run(data, size);
}
