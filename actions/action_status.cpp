// The status document: selection, file paths, tool presence and the account table.
#include "actions/action_status.h"

#include "accounts/account_list.h"
#include "actions/document_opening.h"
#include "actions/request.h"
#include "base/json_encode.h"
#include "base/responses.h"
#include "quota/quota_tool.h"

int action_status(const request& req)
{
    account table[accounts_max];
    char selected[email_capacity];
    int count = load_accounts(req.accounts_path, req.selected_path, table, selected);
    // This only tests whether the tool can be found. The document is written either way, with
    // cli_present false when the tool is absent.
    bool cli_present = bin_available(req.tool);
    if (!cli_present)
        log_tool_refusal(req.tool);

    buf doc;
    // document_opening ends with "selected":, so the selection's value must follow it directly.
    buf_adds(doc, document_opening);
    buf_json(doc, selected);
    buf_adds(doc, ",\"accounts_path\":");
    buf_json(doc, req.accounts_path);
    buf_adds(doc, ",\"selected_path\":");
    buf_json(doc, req.selected_path);
    buf_addf(doc, ",\"cli_present\":%s,\"count\":%d,\"accounts\":[", json_bool(cli_present), count);
    for (int i = 0; i < count; ++i) {
        // A comma goes before every account object but the first, and an empty table writes
        // "accounts":[].
        buf_adds(doc, i ? ",{\"email\":" : "{\"email\":");
        buf_json(doc, table[i].email);
        buf_addf(doc, ",\"has_refresh\":%s,\"selected\":%s}", json_bool(table[i].has_refresh),
                 json_bool(table[i].selected));
    }
    buf_adds(doc, "]}\n");
    return emit_json_document(doc);
}
