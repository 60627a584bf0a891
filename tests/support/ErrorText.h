// The calling thread's error chain as text, for assertions. Without a scope the helpers take
// the thread's innermost one, or open their own.
#pragma once

#include "foundation/core/ContextCpp.h"

#include <string>

// The newest error text, or "" without an error.
std::string errorText(TraceContext* scope = nullptr);
// Every error text of the chain, newest first (ErrorInfo::internalMessageList), or "".
std::string errorChainText(TraceContext* scope = nullptr);
// The internal report of the chain (ErrorManager::getInternalReportText).
std::string errorReport(TraceContext* scope = nullptr);
// The contents of every error report file ("error_*") below the directory, concatenated.
std::string errorReportFiles(const std::string& dir);
