// The opening shared by the status and quota documents.
#pragma once

// Up to and including "selected":, which the document's own writer follows with the value.
inline constexpr const char* document_opening =
    "{\"ok\":true,\"plugin\":\"plugin_brelvane\",\"version\":\"" BRELVANE_VERSION
    "\",\"selected\":";
