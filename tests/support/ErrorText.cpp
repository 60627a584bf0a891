/*
 * Reads the error state of a trace context as plain strings. The three chain readers hand a small
 * lambda to one helper, which settles the scope to read from; the report file reader works on a
 * directory alone.
 */
#include "foundation/core/ErrorInfo.h"

#include "support/ErrorText.h"
#include "support/TextFiles.h"

#include <filesystem>

namespace {

template <typename Read>
std::string inScope(TraceContext* scope, Read read)
{
    if (scope == nullptr)
        scope = ctxCurrentScope();
    if (scope)
        return read(scope);
    // This scope ends with the return, so `read` has to hand back a copy, not a pointer into the
    // chain.
    CTX_SCOPE("test");
    return read(ctx);
}

} // namespace

std::string errorText(TraceContext* scope)
{
    return inScope(scope, [](TraceContext* s) {
        ErrorInfo* error = ctxGetError(s);
        return error ? error->getText() : std::string();
    });
}

std::string errorChainText(TraceContext* scope)
{
    return inScope(scope, [](TraceContext* s) {
        ErrorInfo* error = ctxGetError(s);
        return error ? ErrorInfo::internalMessageList(error) : std::string();
    });
}

std::string errorReport(TraceContext* scope)
{
    return inScope(scope, [](TraceContext* s) { return ErrorManager::getInternalReportText(s); });
}

std::string errorReportFiles(const std::string& dir)
{
    std::string all;
    std::error_code ignored;
    // With the error_code, a directory that cannot be opened gives an empty walk and so "".
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ignored))
        if (entry.path().filename().string().rfind("error_", 0) == 0)
            all += readText(entry.path().string());
    return all;
}
