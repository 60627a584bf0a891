#include "x509/extensions/MonetaryLimit.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "asn1/StringValue.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "foundation/text/TextConversions.h"
#include "x509/cert/CertParser.h"

#include <algorithm>
#include <cctype>

namespace {

const Iso4217Currency CURRENCIES[] = {
    {"AED", 784}, {"AFN", 971}, {"ALL", 8}, {"AMD", 51}, {"ANG", 532}, {"AOA", 973}, {"ARS", 32}, {"AUD", 36},
    {"AWG", 533}, {"AZN", 944}, {"BAM", 977}, {"BBD", 52}, {"BDT", 50}, {"BGN", 975}, {"BHD", 48}, {"BIF", 108},
    {"BMD", 60}, {"BND", 96}, {"BOB", 68}, {"BOV", 984}, {"BRL", 986}, {"BSD", 44}, {"BTN", 64}, {"BWP", 72},
    {"BYR", 974}, {"BZD", 84}, {"CAD", 124}, {"CDF", 976}, {"CHE", 947}, {"CHF", 756}, {"CHW", 948}, {"CLF", 990},
    {"CLP", 152}, {"CNY", 156}, {"COP", 170}, {"COU", 970}, {"CRC", 188}, {"CUP", 192}, {"CVE", 132}, {"CYP", 196},
    {"CZK", 203}, {"DJF", 262}, {"DKK", 208}, {"DOP", 214}, {"DZD", 12}, {"EEK", 233}, {"EGP", 818}, {"ERN", 232},
    {"ETB", 230}, {"EUR", 978}, {"FJD", 242}, {"FKP", 238}, {"GBP", 826}, {"GEL", 981}, {"GHC", 288}, {"GIP", 292},
    {"GMD", 270}, {"GNF", 324}, {"GTQ", 320}, {"GYD", 328}, {"HKD", 344}, {"HNL", 340}, {"HRK", 191}, {"HTG", 332},
    {"HUF", 348}, {"IDR", 360}, {"ILS", 376}, {"INR", 356}, {"IQD", 368}, {"IRR", 364}, {"ISK", 352}, {"JMD", 388},
    {"JOD", 400}, {"JPY", 392}, {"KES", 404}, {"KGS", 417}, {"KHR", 116}, {"KMF", 174}, {"KPW", 408}, {"KRW", 410},
    {"KWD", 414}, {"KYD", 136}, {"KZT", 398}, {"LAK", 418}, {"LBP", 422}, {"LKR", 144}, {"LRD", 430}, {"LSL", 426},
    {"LTL", 440}, {"LVL", 428}, {"LYD", 434}, {"MAD", 504}, {"MDL", 498}, {"MGA", 969}, {"MKD", 807}, {"MMK", 104},
    {"MNT", 496}, {"MOP", 446}, {"MRO", 478}, {"MTL", 470}, {"MUR", 480}, {"MVR", 462}, {"MWK", 454}, {"MXN", 484},
    {"MXV", 979}, {"MYR", 458}, {"MZN", 943}, {"NAD", 516}, {"NGN", 566}, {"NIO", 558}, {"NOK", 578}, {"NPR", 524},
    {"NZD", 554}, {"OMR", 512}, {"PAB", 590}, {"PEN", 604}, {"PGK", 598}, {"PHP", 608}, {"PKR", 586}, {"PLN", 985},
    {"PYG", 600}, {"QAR", 634}, {"ROL", 642}, {"RON", 946}, {"RSD", 941}, {"RUB", 643}, {"RWF", 646}, {"SAR", 682},
    {"SBD", 90}, {"SCR", 690}, {"SDD", 736}, {"SDG", 938}, {"SEK", 752}, {"SGD", 702}, {"SHP", 654}, {"SKK", 703},
    {"SLL", 694}, {"SOS", 706}, {"SRD", 968}, {"STD", 678}, {"SYP", 760}, {"SZL", 748}, {"THB", 764}, {"TJS", 972},
    {"TMM", 795}, {"TND", 788}, {"TOP", 776}, {"TRY", 949}, {"TTD", 780}, {"TWD", 901}, {"TZS", 834}, {"UAH", 980},
    {"UGX", 800}, {"USD", 840}, {"USN", 997}, {"USS", 998}, {"UYU", 858}, {"UZS", 860}, {"VEB", 862}, {"VND", 704},
    {"VUV", 548}, {"WST", 882}, {"XAF", 950}, {"XAG", 961}, {"XAU", 959}, {"XBA", 955}, {"XBB", 956}, {"XBC", 957},
    {"XBD", 958}, {"XCD", 951}, {"XDR", 960}, {"XOF", 952}, {"XPD", 964}, {"XPF", 953}, {"XPT", 962}, {"XTS", 963},
    {"XXX", 999}, {"YER", 886}, {"ZAR", 710}, {"ZMK", 894}, {"ZWD", 716},
};

[[noreturn]] void fail(TraceContext* ctx, const char* message)
{
    ctxPrintf(ctx, "ERROR: %s", message);
    throw BaseException(message);
}

// The leading integer of a text (white space, an optional sign, digits) as its sign and its
// digits without leading zeros; no digits for 0.
struct LeadingInteger {
    bool negative = false;
    std::string digits;
};

LeadingInteger leadingInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    LeadingInteger result;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        result.negative = text[i++] == '-';
    while (i < text.size() && text[i] == '0')
        ++i;
    const std::size_t first = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    result.digits = text.substr(first, i - first);
    result.negative = result.negative && !result.digits.empty();
    return result;
}

// amount × 10^exponent truncated toward zero, in decimal, worked on the digits so that it is
// exact; beyond a signed 64-bit integer it saturates.
std::string limitText(const std::string& amountText, const std::string& exponentText)
{
    constexpr std::size_t MAX_DIGITS = 19;
    const LeadingInteger amount = leadingInteger(amountText);
    const LeadingInteger exponent = leadingInteger(exponentText);
    const std::string saturated = amount.negative ? "-9223372036854775808" : "9223372036854775807";
    if (amount.digits.empty())
        return "0";
    std::string digits = amount.digits;
    if (exponent.digits.size() > 9) {
        if (!exponent.negative)
            return saturated;
        return "0";
    }
    const std::size_t shift = exponent.digits.empty() ? 0 : std::stoul(exponent.digits);
    if (exponent.negative) {
        if (shift >= digits.size())
            return "0";
        digits.resize(digits.size() - shift);
    } else {
        if (digits.size() + shift > MAX_DIGITS)
            return saturated;
        digits.append(shift, '0');
    }
    if (digits.size() == MAX_DIGITS && digits > saturated.substr(amount.negative ? 1 : 0))
        return saturated;
    return (amount.negative ? "-" : "") + digits;
}

} // namespace

std::span<const Iso4217Currency> iso4217Currencies()
{
    return CURRENCIES;
}

bool MonetaryLimit::init(const ASN1Object& entry)
{
    if (!extInit(entry, "MonetaryLimit", "1 3 36 8 3 4"))
        return false;
    return setExtnValue(extnValue);
}

bool MonetaryLimit::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("MonetaryLimit::setExtnValue");
    ctxPrintf(ctx, " ");
    ASN1Object node;
    if (!parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "MonetaryLimit:\r\n%s")) {
        // Which of the two it is, for the message.
        ASN1Object any;
        const bool asn1 = any.parse(value.contentView()) && !octetsFollowValue(value.contentView());
        fail(ctx, asn1 ? "Content Octets sind keine Sequence" : "Content Octets sind nicht ASN1");
    }
    if (node.childCount() != 3)
        fail(ctx, "Sequence muss 3 Elemente beinhalten");

    // Iso4217CurrencyCode ::= CHOICE { alphabetic PrintableString (SIZE (3)), numeric INTEGER
    // (1..999) }, each only in its own type and range: a constructed string, one of another
    // length, an alphabetic code of other characters than the letters A to Z or a number outside
    // the range is a currency nobody can read, never an empty one. The one exception is the
    // empty primitive PrintableString: qualified certificates were issued with it (a limit of 0
    // in no currency beside their compliance statement), and earlier versions read it as no
    // currency given, shown empty.
    const ASN1Object& currencyNode = *node[0];
    std::string text;
    if (hasIdentifier(currencyNode, asn1tag::PRINTABLE_STRING)) {
        std::u32string characters;
        if (readStringValue(currencyNode, characters) != StringReading::Characters)
            fail(ctx, "Währung ist kein Code aus 3 Buchstaben");
        const bool letters =
            std::all_of(characters.begin(), characters.end(), [](char32_t c) { return c >= U'A' && c <= U'Z'; });
        if (!characters.empty() && (characters.size() != 3 || !letters))
            fail(ctx, "Währung ist kein Code aus 3 Buchstaben");
        currency.clear();
        for (const char32_t c : characters)
            currency += static_cast<char>(c);  // A to Z
    } else if (integerText(currencyNode, text)) {
        if (text[0] == '-' || text.size() > 3 || text == "0")
            fail(ctx, "Währung ist keine Nummer von 1 bis 999");
        const int number = std::stoi(text);
        currency = "Iso4217CurrencyCode: " + text;
        for (const Iso4217Currency& row : CURRENCIES)
            if (row.number == number) {
                currency = row.code;
                break;
            }
    } else {
        fail(ctx, "1. Element ist kein Printable String & kein Integer.");
    }
    // amount and exponent: INTEGERs, signed, in their fewest octets.
    if (!integerText(*node[1], amount))
        fail(ctx, "2. Element ist kein Integer");
    if (!integerText(*node[2], exponent))
        fail(ctx, "3. Element ist kein Integer");
    available = true;
    ctxPrintf(ctx, "Extension OK");
    return true;
}

void MonetaryLimit::getText(bool& ok, std::vector<std::wstring>& lines) const
{
    if (!beginText(ok))
        return;
    lines.push_back(labelledLine(CE_IFC_MONETARYLIMIT_CUR, currency));
    lines.push_back(labelledLine(CE_IFC_MONETARYLIMIT_AMO, amount));
    lines.push_back(labelledLine(CE_IFC_MONETARYLIMIT_EXP, exponent));
    lines.push_back(labelledLine(CE_IFC_MONETARYLIMIT_LIM, limitText(amount, exponent)));
}
