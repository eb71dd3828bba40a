// A screen's catch-all: the first says why it catches everything, the second does not.
#include <functional>

namespace parvelo {

bool commentedCatchAll(const std::function<void()> &step)
{
    try {
        step();
        // Any failure of the step ends as the same refusal.
    } catch (...) {
        return false;
    }
    return true;
}

bool uncommentedCatchAll(const std::function<void()> &step)
{
    try {
        step();
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace parvelo
