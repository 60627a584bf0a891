/*
 * Tells until when a signature key or hash algorithm counts as suitable, and whether a signing or
 * verification time lies past that limit. Fixed tables give a row by key size or hash number;
 * judge turns the row into display dates and two flags. The text-based methods parse the times
 * and, for digests, map the identifier to a hash number before they call the Time-based ones.
 * getAlgorithmStrengthText runs on top of these, joins the lines for key and digests and merges
 * their flags.
 */
#include "x509/store/AlgorithmValidity.h"

#include "catalogs/ManageLanguage.h"
#include "crypto/HashDigest.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/text/Time.h"

#include <iterator>

namespace {

// The first two texts are for display only, while `limit` alone is compared with the times. An
// empty transitionUntil means no transition line, and an empty limit means no comparison.
struct Row {
    const char* suitableUntil;
    const char* transitionUntil;
    const char* limit;
};

// Rows must stay in ascending order of `bits`: the at-least search runs from the end and takes the
// first row that the key size reaches.
struct KeyRow {
    int bits;  // the smallest key size of the row; row 0 stands for every smaller size
    Row row;
};

// Every key limit ends at 12:59:59 UTC. The 1728 row shows 2010 but compares against the end
// of 2012; the row after it starts at 1976 bits.
constexpr KeyRow RSA_ROWS[] = {
    {0, {"", "", ""}},
    {1024, {"2007-12-31", "2008-03-31", "20080331125959Z"}},
    {1280, {"2008-12-31", "", "20081231125959Z"}},
    {1536, {"2009-12-31", "", "20091231125959Z"}},
    {1728, {"2010-12-31", "", "20121231125959Z"}},
    {1976, {"2015-12-31", "", "20151231125959Z"}},
    {2048, {"2015-12-31", "", "20151231125959Z"}},
};

// With the at-least search, 256 bits falls into the 192 row, and 160 bits into row 0 with its
// empty texts.
constexpr KeyRow ECDSA_ROWS[] = {
    {0, {"", "", ""}},
    {192, {"2009-12-31", "", "20091231125959Z"}},
};

// By HashEnum: SHA-1, SHA-224, SHA-256, SHA-384, SHA-512, MD5, MD2, RIPEMD-160.
constexpr Row HASH_ROWS[] = {
    {"2015-12-31", "", "20151231235959Z"},
    {"2015-12-31", "", "20151231235959Z"},
    {"2015-12-31", "", "20151231235959Z"},
    {"2015-12-31", "", "20151231235959Z"},
    {"2015-12-31", "", "20151231235959Z"},
    {"", "", ""},
    {"", "", ""},
    {"2015-12-31", "", "20151231235959Z"},
};

// Used instead of HASH_ROWS when the caller passes secondTable. It has the same index order and
// differs in the SHA-1 and RIPEMD-160 rows, which end earlier.
constexpr Row SECOND_HASH_ROWS[] = {
    {"2007-12-31", "2008-06-30", "20080630235959Z"},
    {"2015-12-31", "", "20151231235959Z"},
    {"2015-12-31", "", "20151231235959Z"},
    {"2015-12-31", "", "20151231235959Z"},
    {"2015-12-31", "", "20151231235959Z"},
    {"", "", ""},
    {"", "", ""},
    {"2010-12-31", "", "20101231235959Z"},
};

// Both tables are indexed directly by hash number and share one bounds check, so a hash added to
// the enumeration needs a row in each of them.
static_assert(std::size(HASH_ROWS) == HASH_RIPEMD160 + 1 && std::size(SECOND_HASH_ROWS) == std::size(HASH_ROWS));

void copyRow(const Row& row, ValidityTime& out)
{
    out.suitableUntil = row.suitableUntil;
    out.transitionUntil = row.transitionUntil;
    out.limit = row.limit;
}

// Date, transition and flags of a found row.
void judge(const ValidityTime& row, const Time& signingTime, const Time& verificationTime, UniString& date,
           UniString& transition, bool& signingTimeAfter, bool& verificationTimeAfter)
{
    date = row.suitableUntil;
    transition = row.transitionUntil;
    // Without a limit the flags keep the values they came in with, which is why the callers run
    // clearOutputs first.
    if (row.limit.empty())
        return;
    Time limit;
    limit.setNow();
    limit.setTime(row.limit);
    // The limit can lie later than the date shown. For SHA-1 in the second table the date is
    // 2007-12-31 but the limit is the end of 2008-06-30, so a signing time of 2008-03-01 is still
    // within it and sets no flag.
    signingTimeAfter = signingTime.isAfter(limit);
    verificationTimeAfter = verificationTime.isAfter(limit);
}

// Run before the row lookup, so results of an earlier call left in the caller's variables can't
// survive a row without a limit.
void clearOutputs(UniString& date, UniString& transition, bool& signingTimeAfter, bool& verificationTimeAfter)
{
    date.clear();
    transition.clear();
    signingTimeAfter = false;
    verificationTimeAfter = false;
}

// The two times from their texts, verification first; each starts at now.
bool readTimes(const std::string& signingText, const std::string& verificationText, Time& signing,
               Time& verification, bool& verificationFailed)
{
    verification.setNow();
    verificationFailed = !verification.setTime(verificationText);
    // The signing text isn't looked at in this case, so when both texts are bad only the
    // verification time is reported. The flag tells the caller which of the two failed.
    if (verificationFailed)
        return false;
    signing.setNow();
    return signing.setTime(signingText);
}

// One line of the strength text: the catalog line with the name and date, then the transition
// line when there is one.
std::wstring checkLines(int lineMessage, const std::wstring& name, const UniString& date, const UniString& transition)
{
    std::wstring lines = wformat(getCertMsg(lineMessage).c_str(), name.c_str(), date.w_str());
    if (!transition.isEmpty()) {
        lines += L"\r\n";
        lines += wformat(getCertMsg(CERT_ALGORITHMSTRENGTH_UEBERGANGSFRIST).c_str(), transition.w_str());
    }
    return lines;
}

void appendLine(UniString& text, const std::wstring& line)
{
    // The break goes in front of each line but the first, so the text neither starts nor ends with
    // one.
    if (!text.isEmpty())
        text += L"\r\n";
    text += line;
}

} // namespace

// Picks the table by algorithm, then the row by size. False comes only from an unknown algorithm,
// with `out` untouched; a size that matches no row still succeeds and gives the empty texts of row
// 0.
bool AlgorithmValidity::getKeyValidityTime(int encAlg, int keySize, bool atLeast, ValidityTime& out)
{
    CTX_SCOPE("AlgorithmValidity::getKeyValidityTime");
    const KeyRow* rows = nullptr;
    std::size_t count = 0;
    if (encAlg == ENC_ALG_RSA) {
        rows = RSA_ROWS;
        count = std::size(RSA_ROWS);
    } else if (encAlg == ENC_ALG_ECDSA) {
        rows = ECDSA_ROWS;
        count = std::size(ECDSA_ROWS);
    } else {
        reportFormlessError(ctx, "Invalid encAlg %i.", encAlg);
        return false;
    }
    // 0 serves both as "nothing found yet", which keeps the loops running, and as the fallback
    // row.
    std::size_t found = 0;
    // Takes the largest row not above the key size: 1900 bits fails 2048 and 1976 and stops at
    // 1728. The exact search below finds no row for 1900 and stays at row 0.
    if (atLeast) {
        for (std::size_t i = count - 1; i > 0 && found == 0; --i)
            if (keySize >= rows[i].bits)
                found = i;
    } else {
        for (std::size_t i = 1; i < count && found == 0; ++i)
            if (keySize == rows[i].bits)
                found = i;
    }
    copyRow(rows[found].row, out);
    return true;
}

bool AlgorithmValidity::getHashValidityTime(int hashNumber, ValidityTime& out, bool secondTable)
{
    CTX_SCOPE("AlgorithmValidity::getHashValidityTime");
    // The cast turns a negative number into a very large one, so this one comparison rejects both
    // ends of the range, -1 as well as 8.
    if (static_cast<unsigned>(hashNumber) >= std::size(HASH_ROWS)) {
        reportFormlessError(ctx, "Invalid hash alg %i.", hashNumber);
        return false;
    }
    copyRow((secondTable ? SECOND_HASH_ROWS : HASH_ROWS)[hashNumber], out);
    return true;
}

bool AlgorithmValidity::getKeyValidity(const Time& signingTime, const Time& verificationTime, bool rsa, int keySize,
                                       UniString& date, UniString& transition, bool& signingTimeAfter,
                                       bool& verificationTimeAfter)
{
    CTX_SCOPE("AlgorithmValidity::getKeyValidity");
    clearOutputs(date, transition, signingTimeAfter, verificationTimeAfter);
    ValidityTime row;
    // Uses the at-least search, so sizes between two rows count as the lower one.
    if (!getKeyValidityTime(rsa ? ENC_ALG_RSA : ENC_ALG_ECDSA, keySize, true, row)) {
        date = getCertMsg(CERT_ALGORITHMSTRENGTH_VALIDITY_UNKNWON);
        return true;
    }
    judge(row, signingTime, verificationTime, date, transition, signingTimeAfter, verificationTimeAfter);
    return true;
}

// Returns true for a hash number outside the tables too; the date is then the catalog's "unknown"
// text, with no transition and both flags false. A hash with an empty row, such as MD5, gives an
// empty date instead.
bool AlgorithmValidity::getHashValidity(const Time& signingTime, const Time& verificationTime, int hashNumber,
                                        UniString& date, UniString& transition, bool& signingTimeAfter,
                                        bool& verificationTimeAfter, bool secondTable)
{
    CTX_SCOPE("AlgorithmValidity::getHashValidity");
    clearOutputs(date, transition, signingTimeAfter, verificationTimeAfter);
    ValidityTime row;
    if (!getHashValidityTime(hashNumber, row, secondTable)) {
        date = getCertMsg(CERT_ALGORITHMSTRENGTH_VALIDITY_UNKNWON);
        return true;
    }
    judge(row, signingTime, verificationTime, date, transition, signingTimeAfter, verificationTimeAfter);
    return true;
}

bool AlgorithmValidity::getSignatureAlgorithmValidity(const std::string& signingTime,
                                                      const std::string& verificationTime, bool rsa, int keySize,
                                                      UniString& date, UniString& transition,
                                                      bool& signingTimeAfter, bool& verificationTimeAfter)
{
    CTX_SCOPE("AlgorithmValidity::getSignatureAlgorithmValidity");
    Time signing;
    Time verification;
    bool verificationFailed = false;
    // On this failure the output parameters have not been cleared yet, so a caller must not use
    // them after false.
    if (!readTimes(signingTime, verificationTime, signing, verification, verificationFailed)) {
        if (verificationFailed)
            reportFormlessErrorInsert(ctx, "Setting verification time invalid (%s)", verificationTime.c_str());
        else
            reportFormlessErrorInsert(ctx, "Setting signing time invalid (%s)", signingTime.c_str());
        return false;
    }
    return getKeyValidity(signing, verification, rsa, keySize, date, transition, signingTimeAfter,
                          verificationTimeAfter);
}

// Works as getSignatureAlgorithmValidity does, but returns false without a report of its own when
// a time can't be read. An identifier that getHashEnum doesn't know also gives false, before the
// outputs are cleared.
bool AlgorithmValidity::getDigestAlgorithmValidity(const std::string& signingTime, const std::string& verificationTime,
                                                   const std::string& digestOid, UniString& date,
                                                   UniString& transition, bool& signingTimeAfter,
                                                   bool& verificationTimeAfter, bool secondTable)
{
    CTX_SCOPE("AlgorithmValidity::getDigestAlgorithmValidity");
    Time signing;
    Time verification;
    bool verificationFailed = false;
    if (!readTimes(signingTime, verificationTime, signing, verification, verificationFailed))
        return false;
    int hashNumber = -1;
    if (!getHashEnum(digestOid, &hashNumber))
        return false;
    return getHashValidity(signing, verification, hashNumber, date, transition, signingTimeAfter,
                           verificationTimeAfter, secondTable);
}

// Builds up to three checks in the order key, first digest, second digest. Both result flags start
// as false and are raised if one of the checks made lies past its limit. A check that can't be
// made still gets its line but raises no flag, so a caller that must tell "within the limits" from
// "not checked" has to pass allChecksMade.
UniString AlgorithmValidity::getAlgorithmStrengthText(bool& hasInvalidSignTimeAlgorithms,
                                                      bool& hasInvalidVeriTimeAlgorithms,
                                                      const UniString& keyDescription,
                                                      const std::string& firstDigestOid,
                                                      const std::string& secondDigestOid, bool rsa, int keySize,
                                                      const std::string& signingTime,
                                                      const std::string& verificationTime, bool noKeyLine,
                                                      bool noDigestLines, bool secondTable, bool* allChecksMade)
{
    CTX_SCOPE("AlgorithmValidity::getAlgorithmStrengthText");
    hasInvalidSignTimeAlgorithms = false;
    hasInvalidVeriTimeAlgorithms = false;
    UniString text;
    bool allMade = true;

    // One check: its line(s), and its flags added to the two results. A check that cannot be
    // made shows "Unbekannt" without a transition line or flags.
    const auto addCheck = [&](bool made, int lineMessage, const std::wstring& name, UniString& date,
                              UniString& transition, bool signingTimeAfter, bool verificationTimeAfter) {
        // Overwrites whatever the failed check left in its outputs, as it may have returned before
        // clearing them.
        if (!made) {
            allMade = false;
            date = getCertMsg(CERT_ALGORITHMSTRENGTH_VALIDITY_UNKNWON);
            transition.clear();
            signingTimeAfter = false;
            verificationTimeAfter = false;
        }
        appendLine(text, checkLines(lineMessage, name, date, transition));
        // The flags only accumulate, so a later check within its limit can't take back an earlier
        // hit.
        hasInvalidSignTimeAlgorithms = hasInvalidSignTimeAlgorithms || signingTimeAfter;
        hasInvalidVeriTimeAlgorithms = hasInvalidVeriTimeAlgorithms || verificationTimeAfter;
    };
    // Each call has its own date, transition and flags, so nothing carries over from the first
    // digest to the second.
    const auto digestCheck = [&](const std::string& oid) {
        UniString date;
        UniString transition;
        bool signingTimeAfter = false;
        bool verificationTimeAfter = false;
        const bool made = getDigestAlgorithmValidity(signingTime, verificationTime, oid, date, transition,
                                                     signingTimeAfter, verificationTimeAfter, secondTable);
        addCheck(made, CERT_ALGORITHMSTRENGTH_DIG, getOidName(oid), date, transition, signingTimeAfter,
                 verificationTimeAfter);
    };

    if (!noKeyLine) {
        UniString date;
        UniString transition;
        bool signingTimeAfter = false;
        bool verificationTimeAfter = false;
        const bool made = getSignatureAlgorithmValidity(signingTime, verificationTime, rsa, keySize, date,
                                                        transition, signingTimeAfter, verificationTimeAfter);
        addCheck(made, CERT_ALGORITHMSTRENGTH_SIG, keyDescription.wstr(), date, transition, signingTimeAfter,
                 verificationTimeAfter);
    }
    if (!noDigestLines) {
        digestCheck(firstDigestOid);
        // The second digest is shown only beside a key line, and only when it is given and differs
        // from the first; two equal identifiers thus give one line, not two.
        if (!noKeyLine && !secondDigestOid.empty() && secondDigestOid != firstDigestOid)
            digestCheck(secondDigestOid);
    }
    // Optional output. Checks skipped through noKeyLine or noDigestLines don't count against it:
    // with both set, the text is empty and this is true.
    if (allChecksMade != nullptr)
        *allChecksMade = allMade;
    return text;
}
