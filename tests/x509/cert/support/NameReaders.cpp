/*
 * Hands one parsed ASN.1 tree to each reader in turn, whatever the bytes really encode, so readers
 * also meet structures meant for another type. Each read goes through run, which uses a bit mask
 * to tell tolerated exceptions from reportable ones, and the reports gather in one string that
 * becomes the result. A failed read does not stop the later ones. The display and print calls
 * stand outside run, so an exception from one of them leaves exerciseNameReaders instead of being
 * reported.
 */
#include "support/NameReaders.h"

#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "x509/cert/AlgorithmIdentifier.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/GeneralName.h"
#include "x509/cert/IssuerAndSerial.h"
#include "x509/cert/Name.h"
#include "x509/store/PreparedName.h"

#include <exception>
#include <functional>
#include <sstream>

namespace {

// Bit flags, so permissions combine: BASE | OTHER_NAME is 3 and tolerates both kinds, while
// NOTHING makes every exception a failure.
enum Allowed { NOTHING = 0, BASE = 1, OTHER_NAME = 2, CERT_PARSE = 4 };

// Runs one reader; true when it returned. An exception it may not throw is added to
// `failures`.
bool run(const char* what, int allowed, const std::function<void()>& reader, std::string& failures)
{
    std::string failure;
    try {
        reader();
        return true;
    } catch (const CertParseError&) {
        // BASE tolerates a CertParseError too, but CERT_PARSE alone does not tolerate other
        // BaseExceptions: the next handler reports those.
        if (allowed & (CERT_PARSE | BASE))
            return false;
        failure = "CertParseError";
    } catch (const BaseException& e) {
        if (allowed & BASE)
            return false;
        failure = std::string("BaseException ") + e.what();
    } catch (const OtherNameError& e) {
        if (allowed & OTHER_NAME)
            return false;
        failure = std::string("OtherNameError ") + e.what();
    } catch (const std::exception& e) {
        failure = std::string("std::exception ") + e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    failures += std::string(what) + ": " + failure + "; ";
    return false;
}

} // namespace

std::string exerciseNameReaders(const ByteBuffer& der)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    CTX_SCOPE("exerciseNameReaders");
    ASN1Object node;
    // Bytes that do not parse as ASN.1 reach no reader and count as a pass.
    if (!node.parse(der))
        return std::string();

    std::string failure;
    // Both only collect output; their contents are never checked.
    std::vector<std::wstring> lines;
    std::ostringstream text;

    Name name;
    // run is false after a tolerated exception as well, so a partly read name is not displayed.
    if (run("Name::parse", BASE, [&] { CertParser::parseName(node, name); }, failure)) {
        name.getDisplayLines(lines, true);
        name.getDisplayLines(lines, false);
        name.print(text);
        std::string label;
        bool wide = false;
        name.getShortLabel(label, wide);
        name.findType("2 5 4 6", "DE");
    }

    // The form name constraints compare: false for a name it cannot read, never an exception.
    std::vector<std::string> prepared;
    run("prepareName", NOTHING, [&] { prepareName(node, prepared); }, failure);

    AttributTypeAndValue attribute;
    if (run("AttributTypeAndValue::parseInName", BASE, [&] { attribute.parseInName(node, true); }, failure))
        attribute.print(text);

    GeneralName one;
    if (run("GeneralName::init", BASE | OTHER_NAME, [&] { one.init(node); }, failure)) {
        one.getText(lines);
        one.print(text);
    }

    GeneralNames names;
    bool listOk = false;
    run("GeneralNames::tryInit", OTHER_NAME, [&] { listOk = names.tryInit(ctx, node); }, failure);
    // Reached even when tryInit returned false or threw, so a list left empty or half filled must
    // still print.
    names.getText(lines);
    names.print(text);
    (void)listOk;

    IssuerAndSerial holder;
    run("IssuerAndSerial::parse", OTHER_NAME, [&] { holder.parse(ctx, node); }, failure);
    holder.getText(lines);

    AlgorithmIdentifier algorithm;
    run("AlgorithmIdentifier::init", NOTHING, [&] { algorithm.init(ctx, node); }, failure);
    algorithm.print(text);

    ObjectIdentifier oid;
    run("CertParser::parseObjectIdentifier", CERT_PARSE, [&] { CertParser::parseObjectIdentifier(node, oid); },
        failure);
    return failure;
}
