// Writes the dashboard page: its header block, then the page joined at build time.
#include "front/page_route.h"

#include "base/responses.h"
#include "platform/platform.h"
#include "web/page_assets.h"

void emit_page()
{
    // A client that went away cannot be told anything more.
    (void)(platform_write_stdout(page_header_block) && platform_write_stdout(dashboard_page));
}
