// An HTTP request stream, cut into pieces where the first byte says, read as a connection
// reads it: whatever the cuts, the same requests and the same refusal come out as when the
// stream arrives at once, and every request taken holds only what the reader promises.
#include "platform/http/http_request_reader.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parvelo::http_request_fuzz {
namespace {

struct Limits
{
    qsizetype maxHeaderBytes;
    qsizetype maxBodyBytes;
};

// The server's own limits, and small ones that inputs of a few hundred bytes can pass.
constexpr Limits kLimits[] = {{16 * 1024, 1024 * 1024}, {64, 64}, {256, 16}, {1024, 0}};

struct Step
{
    HttpRequestRead::Outcome outcome;
    int status = 0;
    HttpRequest request;
    bool keepAlive = false;
    bool expectsContinue = false;

    bool operator==(const Step &other) const
    {
        return outcome == other.outcome && status == other.status && keepAlive == other.keepAlive
            && expectsContinue == other.expectsContinue && request.method == other.request.method
            && request.target == other.request.target && request.version == other.request.version
            && request.headers == other.request.headers && request.body == other.request.body;
    }
};

bool isLineSafe(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

void checkRequest(const HttpRequestRead &read, qsizetype available, const Limits &limits)
{
    fuzzCheck(read.size > 0 && read.size <= available, "a request takes what is there");
    fuzzCheck(read.size <= limits.maxHeaderBytes + limits.maxBodyBytes, "a request within limits");
    fuzzCheck(read.request.body.size() <= limits.maxBodyBytes, "a body within its limit");
    const HttpRequest &request = read.request;
    fuzzCheck(!request.method.isEmpty() && isLineSafe(request.method)
                  && !request.method.contains(' '),
              "a method is one token");
    fuzzCheck(request.target.startsWith('/') && isLineSafe(request.target)
                  && !request.target.contains(' '),
              "a target is one path");
    fuzzCheck(request.version == "HTTP/1.1" || request.version == "HTTP/1.0", "a known version");
    for (const auto &[name, value] : request.headers) {
        fuzzCheck(!name.isEmpty() && name == name.toLower() && isLineSafe(name)
                      && !name.contains(':') && !name.contains(' '),
                  "a header name is one lower-case token");
        // A line break in a value is how a second request would be smuggled into one.
        fuzzCheck(isLineSafe(value), "a header value is one line");
    }
    fuzzCheck(request.header("transfer-encoding").isEmpty(), "no transfer encoding");
    const QByteArray length = request.header("content-length");
    fuzzCheck(length.isEmpty() ? request.body.isEmpty()
                               : length.toLongLong() == request.body.size(),
              "the body is as long as its Content-Length");
}

/// What a connection makes of the stream, cut after each of `cuts` bytes: the requests it
/// takes, then the refusal that ends it or the wait for more.
std::vector<Step> readStream(QByteArrayView stream, const std::vector<qsizetype> &cuts,
                             const Limits &limits)
{
    std::vector<Step> steps;
    QByteArray buffer;
    qsizetype start = 0;
    qsizetype fed = 0;
    std::vector<qsizetype> ends = cuts;
    ends.push_back(stream.size());
    for (const qsizetype end : ends) {
        buffer += stream.sliced(fed, end - fed);
        fed = end;
        while (true) {
            const QByteArrayView unread = QByteArrayView(buffer).sliced(start);
            const HttpRequestRead read
                = readHttpRequest(unread, limits.maxHeaderBytes, limits.maxBodyBytes);
            if (read.outcome == HttpRequestRead::Outcome::incomplete) {
                fuzzCheck(read.size == 0, "a wait takes nothing");
                if (fed == stream.size())
                    steps.push_back({read.outcome, 0, {}, false, read.expectsContinue});
                break;
            }
            if (read.outcome == HttpRequestRead::Outcome::refused) {
                fuzzCheck(read.status >= 400 && read.status <= 505, "a refusal is an error status");
                steps.push_back({read.outcome, read.status, {}, false, false});
                return steps;
            }
            checkRequest(read, unread.size(), limits);
            steps.push_back({read.outcome, 0, read.request, read.keepAlive, false});
            start += read.size;
        }
    }
    return steps;
}

int run(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Limits &limits = kLimits[data[0] & 3];
    const QByteArrayView stream(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    // The rest of the first byte picks the cuts: every byte apart, or pieces of up to 2^k bytes
    // at places a small generator picks from it.
    const unsigned pattern = data[0] >> 2;
    std::vector<qsizetype> cuts;
    std::uint32_t state = 0x9E3779B9u ^ pattern;
    const qsizetype most = qsizetype(1) << (pattern % 10);
    for (qsizetype at = 0;;) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        at += pattern % 10 == 0 ? 1 : 1 + qsizetype(state % std::uint32_t(most));
        if (at >= stream.size())
            break;
        cuts.push_back(at);
    }

    const std::vector<Step> whole = readStream(stream, {}, limits);
    const std::vector<Step> inPieces = readStream(stream, cuts, limits);
    fuzzCheck(whole == inPieces, "the cuts change nothing");
    return 0;
}

} // namespace
} // namespace parvelo::http_request_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return parvelo::http_request_fuzz::run(data, size);
}
