// The attribute list of the PKCS#11 object search and the trace of attribute templates, without
// a module.
#include "readers/pkcs11/Pkcs11AttributeList.h"
#include "readers/pkcs11/Pkcs11AttributeTypes.h"

#include "foundation/threads/CwlThInvocation.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The nodes as "type=hex" texts, for comparing whole lists.
std::vector<std::string> nodes(const Pkcs11AttributeList& list)
{
    std::vector<std::string> out;
    for (const Pkcs11AttributeList* node = &list; node != nullptr; node = node->getNext())
        out.push_back(std::to_string(node->type) + "=" + toHex(node->value));
    return out;
}

// CKA_CLASS = certificate, CKA_ID = 4B 31, CKA_VALUE empty.
Pkcs11AttributeList certificateSearch()
{
    Pkcs11AttributeList list;
    list.setULong(CKO_CERTIFICATE);
    list.append(CKA_ID).value = bytes({0x4B, 0x31});
    list.append(CKA_VALUE);
    return list;
}

const std::string certificateClass = std::to_string(CKA_CLASS) + "=0100000000000000";
const std::string id = std::to_string(CKA_ID) + "=4b31";
const std::string emptyValue = std::to_string(CKA_VALUE) + "=";

} // namespace

TEST(Pkcs11AttributeList, BuildsCopiesAndAddressesNodes)
{
    Pkcs11AttributeList fresh;
    EXPECT_EQ(nodes(fresh), (std::vector<std::string>{"0="}));

    Pkcs11AttributeList list = certificateSearch();
    // A CK_ULONG in the platform's width and byte order.
    EXPECT_EQ(nodes(list), (std::vector<std::string>{certificateClass, id, emptyValue}));
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(&list.at(0), &list);
    EXPECT_EQ(list.at(1).type, static_cast<CK_ATTRIBUTE_TYPE>(CKA_ID));
    EXPECT_EQ(&list.at(3), &list.at(2));  // past the end: the last node
    EXPECT_EQ(&list.at(99), &list.at(2));
    EXPECT_EQ(&list.at(-1), &list);

    // Copies are deep.
    Pkcs11AttributeList copy(list);
    copy.at(1).value = bytes({0xFF});
    EXPECT_EQ(nodes(list)[1], id);
    copy = list;
    EXPECT_EQ(nodes(copy), nodes(list));

    // A list assigned one of its own later nodes keeps that node's chain.
    copy = copy.at(1);
    EXPECT_EQ(nodes(copy), (std::vector<std::string>{id, emptyValue}));

    // appendCopy of the list itself appends what was there once.
    copy.appendCopy(copy);
    EXPECT_EQ(nodes(copy), (std::vector<std::string>{id, emptyValue, id, emptyValue}));

    // clearValuesFrom empties this node's value and those after it only.
    list.at(1).clearValuesFrom();
    EXPECT_EQ(nodes(list), (std::vector<std::string>{certificateClass, std::to_string(CKA_ID) + "=", emptyValue}));
}

TEST(Pkcs11AttributeList, TemplatesPointIntoTheValuesAndTakeTheModulesLengthsBack)
{
    Pkcs11AttributeList list = certificateSearch();
    CK_ULONG count = 0;
    EXPECT_FALSE(list.toTemplate(nullptr, count));

    CK_ATTRIBUTE array[3];
    ASSERT_TRUE(list.toTemplate(array, count));
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(array[1].type, static_cast<CK_ATTRIBUTE_TYPE>(CKA_ID));
    EXPECT_EQ(array[1].pValue, list.at(1).value.data());
    EXPECT_EQ(array[1].ulValueLen, 2u);
    EXPECT_EQ(array[2].pValue, nullptr);  // an empty value asks for the module's
    EXPECT_EQ(array[2].ulValueLen, 0u);

    // A count that differs from the node count, a null array, or a length no value can take
    // fail and change nothing.
    const std::vector<std::string> before = nodes(list);
    array[0].type = CKA_LABEL;
    array[2].ulValueLen = 5;
    EXPECT_FALSE(list.fromTemplate(array, 2));
    EXPECT_FALSE(list.fromTemplate(array, 4));
    EXPECT_FALSE(list.fromTemplate(nullptr, 3));
    array[1].ulValueLen = CK_UNAVAILABLE_INFORMATION - 1;
    EXPECT_FALSE(list.fromTemplate(array, 3));
    EXPECT_EQ(nodes(list), before);

    // The module's answer: types taken over, values resized to the reported lengths, an
    // unavailable attribute emptied.
    array[1].ulValueLen = CK_UNAVAILABLE_INFORMATION;
    ASSERT_TRUE(list.fromTemplate(array, 3));
    EXPECT_EQ(list.type, static_cast<CK_ATTRIBUTE_TYPE>(CKA_LABEL));
    EXPECT_EQ(list.value.size(), 8);
    EXPECT_TRUE(list.at(1).value.isEmpty());
    EXPECT_EQ(toHex(list.at(2).value), "0000000000");
}

TEST(Pkcs11AttributeTypes, TraceTemplateWritesTypesAndShortenedValues)
{
    ByteBuffer value;
    for (int i = 0; i < 64; ++i)
        value.append(static_cast<BYTE>('A' + i % 26));
    CK_BYTE ecParams[] = {0x06, 0x03, 0x2B, 0x65, 0x70};
    CK_ULONG certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE array[] = {
        {CKA_VALUE, value.data(), static_cast<CK_ULONG>(value.size())},
        {0x180, ecParams, sizeof ecParams},
        {0x4711, nullptr, 0},
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_ID, nullptr, 7},
    };

    CardTraceRecorder trace;
    {
        CwlThInvocation inv("Test::traceTemplate");
        traceTemplate(&inv, array, 5);
    }
    const std::string first16 = "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50;ABCDEFGHIJKLMNOP\r\n";
    const std::string next4 = "51 52 53 54";
    const std::vector<std::string> lines = trace.messages("Test::traceTemplate");
    ASSERT_EQ(lines.size(), 19u) << trace.allText();
    EXPECT_EQ(lines[0], "/*----------seTrace-template-beginn-----------*");
    EXPECT_EQ(lines[1], "TYP : CKA_VALUE");
    EXPECT_EQ(lines[2], "");
    // The first 20 of 64 bytes, then "...".
    EXPECT_EQ(lines[3].substr(0, first16.size() + next4.size()), first16 + next4) << lines[3];
    EXPECT_EQ(lines[3].find("55"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "...");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "TYP : CKA_ECDSA_PARAMS or CKA_EC_PARAMS");
    EXPECT_EQ(lines[7].substr(0, 14), "06 03 2B 65 70");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "TYP : UNKNOWN");
    EXPECT_EQ(lines[10], "ulValueLen == 0");
    EXPECT_EQ(lines[11], "TYP : CKA_CLASS");
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13].substr(0, 23), "01 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[14], "");
    EXPECT_EQ(lines[15], "TYP : CKA_ID");
    EXPECT_EQ(lines[16], "");
    EXPECT_EQ(lines[17], "pValue == NULL : ulValueLen == 7");
    EXPECT_EQ(lines[18], "\n/*----------seTrace-template-end---------------*");
}

TEST(Pkcs11AttributeTypes, NamesFollowTheStandardsList)
{
    const struct {
        CK_ATTRIBUTE_TYPE type;
        const char* name;
    } rows[] = {
        {0x000, "CKA_CLASS"},         {0x011, "CKA_VALUE"},        {0x086, "CKA_TRUSTED"},
        {0x102, "CKA_ID"},            {0x134, "CKA_SUB_PRIME_BITS"}, {0x170, "CKA_MODIFIABLE"},
        {0x181, "CKA_EC_POINT"},      {0x201, "CKA_AUTH_PIN_FLAGS"}, {0x302, "CKA_HAS_RESET"},
        {0x80000000, "CKA_VENDOR_DEFINED"},
    };
    for (const auto& row : rows) {
        ASSERT_NE(ckaName(row.type), nullptr) << row.name;
        EXPECT_STREQ(ckaName(row.type), row.name);
    }
    for (CK_ATTRIBUTE_TYPE unnamed : {CK_ATTRIBUTE_TYPE{0x180}, CK_ATTRIBUTE_TYPE{0x80000001}, CK_ATTRIBUTE_TYPE{0x4711}})
        EXPECT_EQ(ckaName(unnamed), nullptr) << unnamed;
}
