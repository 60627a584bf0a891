/*
 * Turns a finished status record into aligned trace lines, and path status codes into the short
 * texts that the proof's own trace messages use too.
 */
#include "x509/store/CertStatusInfo.h"

#include <string>

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

void CertStatusInfo::dump(TraceContext* scope, int indent) const
{
    // Leaving here spares an untraced proof the number texts and the name conversion below.
    if (!ctxIsTraced(scope))
        return;
    // A negative indent counts as 0; cast to size_t unchecked, -1 would ask for a huge string.
    const std::string prefix(indent > 0 ? static_cast<std::size_t>(indent) : 0, ' ');
    auto line = [&](const char* label, const std::string& value) {
        // The blank after the prefix is written even at indent 0, so indent 2 puts three blanks
        // before the label.
        ctxPrintf(scope, "%s %-20s : %s", prefix.c_str(), label, value.c_str());
    };
    line("isSelfSigned", boolText(isSelfSigned));
    line("signatureStatus", boolText(signatureStatus));
    line("signatureStatusHD", boolText(signatureStatusHD));
    line("QCStatus", boolText(QCStatus));
    line("ocspPerformStatus", std::to_string(ocspPerformStatus));
    line("ocspStatus", std::to_string(ocspStatus));
    line("hasFullCertPath", boolText(hasFullCertPath));
    line("validityResult", std::to_string(validityResult));
    line("validityResultHD", std::to_string(validityResultHD));
    line("validityStatus", boolText(validityStatus));
    line("validityStatusHD", boolText(validityStatusHD));
    line("timeToCheckAgainst", timeInfo.timeToCheckAgainst);
    // Runs from -1 to 1 where validityResult runs from 1 to 3: inside the period reads 0 here, 2
    // there.
    line("ketteVerifys", std::to_string(ketteVerifys));
    line("schaleNotBefore", schaleNotBefore);
    line("schaleNotAfter", schaleNotAfter);
    line("TimeItem.isFile", boolText(timeInfo.isFile));
    line("TimeItem.name", timeInfo.name.getAnsiString());
    line("signTime", boolText(timeInfo.signTime));
    line("schale", boolText(timeInfo.schale));
    if (pathStatus != PATH_OK)
        line("pathStatus", pathStatusText(pathStatus));
}

// Static, so the parameter hides the member of the same name and a refusal can be named before any
// record holds it.
const char* CertStatusInfo::pathStatusText(int pathStatus)
{
    switch (pathStatus) {
    case PATH_OK:
        return "ok";
    case PATH_ISSUER_NOT_CA:
        return "issuer not CA";
    case PATH_LENGTH_EXCEEDED:
        return "path length exceeded";
    case PATH_SEARCH_BOUND:
        return "search bound";
    case PATH_NAME_CONSTRAINTS:
        return "name constraints";
    case PATH_UNKNOWN_CRITICAL:
        return "unknown critical extension";
    default:
        return "?";
    }
}
