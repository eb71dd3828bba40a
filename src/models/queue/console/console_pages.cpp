/*
 * Looks a page's display name up in kConsolePages; a value missing from that table gives an empty
 * string.
 */
#include "models/queue/console/console_pages.h"

namespace parvelo {

QString consolePageName(ConsolePage page)
{
    for (const ConsolePageName &entry : kConsolePages) {
        if (entry.page == page)
            return entry.name.toString();
    }
    return {};
}

} // namespace parvelo
