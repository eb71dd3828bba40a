// Outside JSON read into a Value: refused with a FormatError or read into a value that writes
// back as JSON and reads again as the same value, in canonical form too.
#include "platform/errors.h"
#include "platform/json.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

namespace parvelo::json_value_fuzz {
namespace {

int run(const std::uint8_t *data, std::size_t size)
{
    Value value;
    try {
        value = decodeJson(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const FormatError &) {
        return 0;
    }
    // Anything read must be writable: a value the program accepted and then cannot send or
    // store would fail far from where it came in.
    const QByteArray written = encodeJson(value);
    const Value again = decodeJson(written);
    fuzzCheck(again == value, "what is written reads back as the same value");
    fuzzCheck(encodeJson(again) == written, "writing is stable");

    const QByteArray canonical = encodeCanonicalJson(value);
    fuzzCheck(decodeJson(canonical) == value, "the canonical form is the same value");
    fuzzCheck(encodeCanonicalJson(decodeJson(written)) == canonical,
              "one value has one canonical form");
    return 0;
}

} // namespace
} // namespace parvelo::json_value_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return parvelo::json_value_fuzz::run(data, size);
}
