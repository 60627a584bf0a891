/*
 * Turns the key lists of the numbered message families into lookup tables at compile time. Each
 * list is expanded twice, once into its numbers, which give the range, and once into an array of
 * names indexed by number minus the lowest number. The map builders in ManageLanguage.cpp walk
 * that range and use the names as catalog keys, so a key renamed in a list must be renamed in the
 * catalogs too.
 */
#include "catalogs/MsgKeyTable.h"

#include "catalogs/ManageLanguage.h"

#include <array>
#include <cstring>

namespace {

// Looks at every element, so a key list need not be sorted by number.
template <std::size_t N>
constexpr int maxOf(const int (&numbers)[N])
{
    int m = numbers[0];
    for (int n : numbers)
        m = n > m ? n : m;
    return m;
}
template <std::size_t N>
constexpr int minOf(const int (&numbers)[N])
{
    int m = numbers[0];
    for (int n : numbers)
        m = n < m ? n : m;
    return m;
}

#define PALVORIN_NUMBER(key, number) number,
// Writes the key's own spelling into its slot; in the test family, which starts at 1, number 1
// goes to index 0. The names array and First are locals of the lambda that expands this macro.
#define PALVORIN_SET_NAME(key, number) names[(number) - First] = #key;

constexpr int certNumbers[] = {PALVORIN_CERT_MSG_KEYS(PALVORIN_NUMBER)};
constexpr int dlgNumbers[] = {PALVORIN_DLG_MSG_KEYS(PALVORIN_NUMBER)};
constexpr int cardIfcNumbers[] = {PALVORIN_CARDIFC_MSG_KEYS(PALVORIN_NUMBER)};
constexpr int testNumbers[] = {PALVORIN_TEST_MSG_KEYS(PALVORIN_NUMBER)};
constexpr int mailNumbers[] = {PALVORIN_MAIL_MSG_KEYS(PALVORIN_NUMBER)};
constexpr int lngNumbers[] = {PALVORIN_LNG_MSG_KEYS(PALVORIN_NUMBER)};

// The array starts out all null, so a number that the list skips keeps a null name. Since the
// lambda runs in a constant expression, an index outside the array would stop the build.
#define PALVORIN_KEY_NAMES(NAME, LIST, NUMBERS)                                      \
    constexpr int NAME##First = minOf(NUMBERS);                                      \
    constexpr int NAME##Last = maxOf(NUMBERS);                                       \
    constexpr auto NAME##Names = [] {                                                \
        constexpr int First = NAME##First;                                           \
        std::array<const char*, NAME##Last - NAME##First + 1> names{};               \
        LIST(PALVORIN_SET_NAME)                                                      \
        return names;                                                                \
    }();

PALVORIN_KEY_NAMES(cert, PALVORIN_CERT_MSG_KEYS, certNumbers)
PALVORIN_KEY_NAMES(dlg, PALVORIN_DLG_MSG_KEYS, dlgNumbers)
PALVORIN_KEY_NAMES(cardIfc, PALVORIN_CARDIFC_MSG_KEYS, cardIfcNumbers)
PALVORIN_KEY_NAMES(test, PALVORIN_TEST_MSG_KEYS, testNumbers)
PALVORIN_KEY_NAMES(mail, PALVORIN_MAIL_MSG_KEYS, mailNumbers)
PALVORIN_KEY_NAMES(lng, PALVORIN_LNG_MSG_KEYS, lngNumbers)

#undef PALVORIN_KEY_NAMES
#undef PALVORIN_SET_NAME
#undef PALVORIN_NUMBER

static_assert(certFirst == 0 && certLast == 342 && std::size(certNumbers) == 343);
// The range 0 to 743 spans 744 numbers but the list has 706 keys, so at least 38 slots are null.
// Adding or removing a key in any family means updating its assertion.
static_assert(dlgFirst == 0 && dlgLast == 743 && std::size(dlgNumbers) == 706);
static_assert(cardIfcFirst == 0 && cardIfcLast == 71 && std::size(cardIfcNumbers) == 72);
static_assert(testFirst == 1 && testLast == 152 && std::size(testNumbers) == 152);
static_assert(mailFirst == 0 && mailLast == 23 && std::size(mailNumbers) == 24);
static_assert(lngFirst == 0 && lngLast == 55 && std::size(lngNumbers) == 56);

// The second value is the family's catalog section. Section 2 has no table here, because
// identifier names are stored by identifier and not by number.
const MsgKeyTable certTable{"cert", 0, certFirst, certLast, certNames.data(), &getCertMsg};
const MsgKeyTable dlgTable{"dlg", 1, dlgFirst, dlgLast, dlgNames.data(), &getDlgMsg};
const MsgKeyTable cardIfcTable{"cardifc", 3, cardIfcFirst, cardIfcLast, cardIfcNames.data(), &getCardIfcMsg};
const MsgKeyTable testTable{"test", 4, testFirst, testLast, testNames.data(), &getMsgText};
const MsgKeyTable mailTable{"mail", 5, mailFirst, mailLast, mailNames.data(), &getMailMsg};
const MsgKeyTable lngTable{"lng", 6, lngFirst, lngLast, lngNames.data(), &getLngMsg};

constexpr const MsgKeyTable* allTables[] = {&certTable, &dlgTable, &cardIfcTable, &testTable, &mailTable, &lngTable};

} // namespace

// Null means either a number outside the range or a gap within it, so callers must test the
// result.
const char* MsgKeyTable::keyName(int number) const
{
    if (number < first || number > last)
        return nullptr;
    return keys[number - first];
}

// A linear search that returns the lowest number with this key. The result -1 cannot be a real
// number, as the families start at 0 or 1.
int MsgKeyTable::numberOf(const std::string& key) const
{
    for (int n = first; n <= last; ++n) {
        const char* k = keys[n - first];
        // Gaps must be passed over first, because a std::string must not be compared with a null
        // pointer.
        if (k && key == k)
            return n;
    }
    return -1;
}

const MsgKeyTable& certMsgKeyTable() { return certTable; }
const MsgKeyTable& dlgMsgKeyTable() { return dlgTable; }
const MsgKeyTable& cardIfcMsgKeyTable() { return cardIfcTable; }
const MsgKeyTable& testMsgKeyTable() { return testTable; }
const MsgKeyTable& mailMsgKeyTable() { return mailTable; }
const MsgKeyTable& lngMsgKeyTable() { return lngTable; }

// The span refers to a static array, so it stays valid after the call.
std::span<const MsgKeyTable* const> allMsgKeyTables() { return allTables; }
