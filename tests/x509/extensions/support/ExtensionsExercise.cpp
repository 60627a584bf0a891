#include "x509/extensions/support/ExtensionsExercise.h"

#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "x509/extensions/Extensions.h"

#include <exception>
#include <typeinfo>

namespace {

std::string checkRules(const Extensions& extensions)
{
    for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
        if (extensions.slot(i) && !extensions.slot(i)->available)
            return "slot " + std::to_string(i) + " holds an object that is not available";
    if (extensions.subjectAltName && extensions.subjectAltNameSIGI)
        return "slots 2 and 3 both filled";
    if (extensions.issuerAltName && extensions.issuerAltNameSIGI)
        return "slots 6 and 7 both filled";
    for (const UnknownExtension& unknown : extensions.unknownExtensions)
        if (unknown.lines.size() != 1)
            return "unrecognised entry without its one dump line";
    return "";
}

std::string checkCopy(const Extensions& copy, const Extensions& source)
{
    for (int i = 0; i < Extensions::SLOT_COUNT; ++i) {
        const Extension* a = copy.slot(i);
        const Extension* b = source.slot(i);
        if ((a == nullptr) != (b == nullptr) || (a && (a == b || typeid(*a) != typeid(*b))))
            return "copy differs in slot " + std::to_string(i);
    }
    if (copy.unknownExtensions.size() != source.unknownExtensions.size())
        return "copy differs in the unrecognised entries";
    return "";
}

} // namespace

std::string exerciseExtensions(const ByteBuffer& der)
{
    static const bool catalogLoaded = [] {
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        return true;
    }();
    (void)catalogLoaded;

    try {
        ASN1Object list;
        list.parse(der);
        Extensions extensions;
        const bool sequence = extensions.parse(nullptr, list);
        if (!sequence) {
            for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
                if (extensions.slot(i))
                    return "a refused list filled slot " + std::to_string(i);
            if (!extensions.unknownExtensions.empty())
                return "a refused list added unrecognised entries";
        }
        std::string failure = checkRules(extensions);
        if (!failure.empty())
            return failure;

        Extensions copy(extensions);
        failure = checkCopy(copy, extensions);
        if (!failure.empty())
            return failure;
        Extensions assigned;
        assigned.parse(nullptr, list);  // a second parse into a container that holds the list already
        assigned = copy;
        failure = checkCopy(assigned, copy);
        if (!failure.empty())
            return failure;
        copy.clear();
        if (copy.unknownExtensions.size() != extensions.unknownExtensions.size())
            return "clear changed the unrecognised entries";
    } catch (const std::exception& e) {
        return std::string("exception left the parser: ") + e.what();
    } catch (...) {
        return "exception left the parser";
    }
    return "";
}
