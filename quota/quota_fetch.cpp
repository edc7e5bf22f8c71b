// One account's quota: the tool's output is collected in a buf that lives for this step only.
#include "quota/quota_fetch.h"

#include "base/buf.h"
#include "quota/quota_output.h"
#include "quota/quota_tool.h"

void fetch_quota(const char* tool, int timeout_seconds, const char* email, acct_quota& record)
{
    buf output;
    quota_run run = run_quota_one(tool, timeout_seconds, email, output);
    parse_quota_output(output, run, record);
}
