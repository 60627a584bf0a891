// The PKCS#15 object report of a connected card: read through the card object of the reader's
// first session, turned into the German-labelled object tree and written into the protocol.
#include "cardservice/CardTestLogic.h"
#include "cardservice/CardTestLogicText.h"
#include "cardservice/SPkcs15FileReader.h"

#include "cards/pkcs15/Pkcs15Ifc.h"
#include "foundation/core/ContextCpp.h"

#include <string>
#include <type_traits>

namespace {

std::wstring wide(const std::string& narrowText)
{
    return UniString(narrowText).getWString();
}

std::wstring number(int value)
{
    return std::to_wstring(value);
}

std::wstring hexText(const ByteBuffer& bytes)
{
    return wide(hexWithBlanks(bytes));
}

std::wstring yesNo(bool value)
{
    return value ? L"ja" : L"nein";
}

// The object's label, or "unnamed".
std::wstring objectLabel(const Pkcs15::CommonObjectAttributes& attributes)
{
    // A missing label and an empty one are treated alike, so the text put into the tree is not
    // empty in either case.
    if (!attributes.label || attributes.label->text.isEmpty())
        return L"unnamed";
    return attributes.label->text.getWString();
}

// Dereferences tokenInfo without a test, so the caller must pass a non-null one; buildPkcs15Tree
// checks it first. Manufacturer and label are optional and get a line when they hold text, while
// the other four lines are written even for empty or zero values.
void addTokenInfoNode(StdTreeElement& group, const RP<Pkcs15::TokenInfo>& tokenInfo)
{
    group.expanded = true;
    group.addChild(L"Version: ", number(tokenInfo->version));
    group.addChild(L"Seriennummer: ", hexText(tokenInfo->serialNumber));
    if (!tokenInfo->manufacturerID.isEmpty())
        group.addChild(L"Hersteller: ", tokenInfo->manufacturerID.getWString());
    if (!tokenInfo->label.isEmpty())
        group.addChild(L"Name: ", tokenInfo->label.getWString());
    group.addChild(L"Schreibgeschützt: ", yesNo(tokenInfo->readonly));
    group.addChild(L"Authentifizierung benötigt: ", yesNo(tokenInfo->loginRequired));
}

// Serves both certificate groups, the holder's and the issuers'. A certificate whose value is not
// given by reference, or whose reference has no path, still appears, but as a bare label without a
// child.
void addObjectNode(StdTreeElement& group, const Pkcs15::X509CertificateObject& object)
{
    StdTreeElement* node = group.addChild(objectLabel(object.commonObjectAttributes));
    const RP<Pkcs15::ReferencedValue<Pkcs15::Certificate>>& reference = object.typeAttributes.value.indirect;
    if (reference && reference->path)
        node->addChild(L"Pfad: ", hexText(reference->path->bytes));
}

void addPinNode(StdTreeElement& group, const Pkcs15::PinObject& object)
{
    StdTreeElement* node = group.addChild(objectLabel(object.commonObjectAttributes));
    const Pkcs15::PinAttributes& pin = object.typeAttributes;
    // The reference is optional in two ways: the pointer may be null, or the byte string may be
    // empty. Either way the line is left out rather than shown blank.
    if (pin.pinReference && pin.pinReference->bytes.size() > 0)
        node->addChild(L"Reference: ", hexText(pin.pinReference->bytes));
    node->addChild(L"Kodierung: ", wide(Pkcs15::PinType::name(pin.pinType.value)));
    node->addChild(L"Länge: ", number(pin.storedLength));
    node->addChild(L"Minimale Länge: ", number(pin.minLength));
    // The upper limit is held by pointer because it may be absent. Stored and minimum length are
    // plain values and get their line even when they are 0.
    if (pin.maxLength)
        node->addChild(L"Maximale Länge: ", number(pin.maxLength->value));
}

void addKeyNode(StdTreeElement& group, const Pkcs15::PrivateRSAKeyObject& object)
{
    StdTreeElement* node = group.addChild(objectLabel(object.commonObjectAttributes));
    if (object.classAttributes.usage)
        node->addChild(L"Schlüsselnutzung: ", wide(object.classAttributes.usage->toText()));
    node->addChild(L"Schlüssellänge: ", number(object.typeAttributes.modulusLength));
}

// The report's tree from the five reads (null: not read).
void buildPkcs15Tree(StdTreeElement& root, const RP<Pkcs15::TokenInfo>& tokenInfo,
                     const RP<Pkcs15::CertificateSet>& certificates, const RP<Pkcs15::CertificateSet>& trusted,
                     const RP<Pkcs15::AuthObjectSet>& pins, const RP<Pkcs15::PrivateKeySet>& keys)
{
    // The root is the reader's own tree node, reused from one read to the next, so label and text
    // are set anew here. Its children are not removed: the caller must empty it first, or the new
    // groups are added behind the old nodes.
    root.label = L"PKCS#15 Anwendung";
    root.text.clear();
    root.expanded = true;
    // The groups for token, certificates and authentication objects are added before their data is
    // tested. A failed read thus shows as a collapsed group without children, while a read that
    // found nothing shows as an expanded empty one.
    StdTreeElement* tokenGroup = root.addChild(L"Tokeninfo");
    if (tokenInfo)
        addTokenInfoNode(*tokenGroup, tokenInfo);
    StdTreeElement* certificateGroup = root.addChild(L"Inhaberzertifikate");
    if (certificates) {
        certificateGroup->expanded = true;
        for (const auto& object : certificates->objects)
            addObjectNode(*certificateGroup, *object);
    }
    StdTreeElement* trustedGroup = root.addChild(L"Ausstellerzertifikate");
    if (trusted) {
        trustedGroup->expanded = true;
        for (const auto& object : trusted->objects)
            addObjectNode(*trustedGroup, *object);
    }
    StdTreeElement* pinGroup = root.addChild(L"Authentifizierungsobjekte");
    if (pins) {
        pinGroup->expanded = true;
        for (const auto& object : pins->objects)
            addPinNode(*pinGroup, *object);
    }
    // Unlike the groups above, this one is created inside the test, so a failed key read leaves no
    // key group in the tree at all.
    if (keys) {
        StdTreeElement* keyGroup = root.addChild(L"RSA-Schlüssel");
        keyGroup->expanded = true;
        for (const auto& object : keys->objects)
            addKeyNode(*keyGroup, *object);
    }
}

} // namespace

// Returns whether the caller may go on, not whether all objects were read. A card without a
// PKCS#15 application and a failed enumeration both still give true; false means an abort, a bad
// reader index, no usable session or no card object. issuerPaths is emptied at the start and
// filled by the trusted certificate step for connectCard, which reads the files behind the paths.
bool CardTestLogic::readPkcs15(int readerIndex, ObjList<ByteBuffer>& issuerPaths, CwlProtokollError* errors)
{
    CwlThInvocation scope("[CTL]::readPkcs15");
    markProgress(&scope, "readPkcs15 1");
    issuerPaths.clear();
    if (isAbortRequested())
        return false;
    markProgress(&scope, "readPkcs15 2");
    scope.traceLine("CWL_READ_PKCS15");
    if (errors != nullptr && errors->count() > 0)
        errors->clear();

    AllCards* card = nullptr;
    {
        const char* failure = nullptr;
        SignEnvironment* se = nullptr;
        // The order of these tests matters, as each one makes the next possible: the index is
        // checked before at(), the session count before at(0), and se is used only after
        // getSessionSE has succeeded.
        if (readerIndex < 0 || readerIndex >= readers.count())
            failure = "invalid reader";
        else if (readers.at(readerIndex)->sessions.count() == 0 ||
                 !handler->getSessionSE(readers.at(readerIndex)->sessions.at(0)->session, se))
            failure = "invalid card session";
        else if (!se->getCard(card) || card == nullptr)
            failure = "get card failed";
        if (failure != nullptr) {
            reportError(&scope, "CWL_INTERNAL_ERROR", "%s", failure);
            scope.traceLine("CWL_READ_PKCS15_FAILED");
            return false;
        }
    }
    CTLReader* reader = readers.at(readerIndex);
    // The card object comes from the reader's session, and pkcs15 is created with the address of
    // files. Keep this order of declaration: locals are destroyed in reverse, so pkcs15 is
    // released before the file reader it was given.
    SPkcs15FileReader files(card, false);
    RP<Pkcs15Ifc> pkcs15 = createPkcs15Ifc(&files);
    // Emptied before the first way out below, so a card without an application does not keep
    // showing the objects of the card read before it.
    reader->objectTree.removeAllChildren();

    // The protocol ends with the _FAILED line, yet the result is true: a card may well lack this
    // application, and connectCard must not give up the connection for that.
    auto noApplication = [&]() {
        scope.traceLine("CWL_READ_PKCS15_NO_APP");
        if (errors != nullptr && errors->count() > 0)
            writeErrorList(errors);
        scope.traceLine("CWL_READ_PKCS15_FAILED");
        return true;
    };
    int count = 0;
    if (!pkcs15->getApplicationCount(count) || count == 0)
        return noApplication();
    traceMessage(&scope, "ApplicationCount %i ", count);
    CTX_SCOPE("\"[CTL]::readPkcs15\"");
    // Just the first application is reported, even when the count is higher.
    if (!pkcs15->selectApplication(0))
        return noApplication();

    bool success = true;
    bool result = false;
    StdTreeElement& tree = reader->objectTree;
    // A placeholder with one unlabelled child stands in the tree while the card is being read. It
    // stays there if the read is aborted before the real tree is built.
    tree.removeAllChildren();
    tree.addChild(L"");
    tree.expanded = true;
    tree.label = L"PKCS#15 Anwendung";
    if (isAbortRequested()) {
        scope.traceLine("CWL_READ_PKCS15_SUCCESS");
        return false;
    }
    markProgress(&scope, "readPkcs15 3");

    // One read step: its key line, then its _SUCCESS line, or its _FAILED line with the
    // collected errors, an empty result and the success flag cleared.
    auto step = [&](const std::string& key, auto& result, auto read) {
        scope.traceLine(key.c_str());
        if (read(result)) {
            scope.traceLine((key + "_SUCCESS").c_str());
            return true;
        }
        // A failed enumeration may have left a partly filled set. Replacing it with a null pointer
        // makes buildPkcs15Tree skip its objects. The result parameter is a reference, so the
        // reference must be stripped from its type before a new value can be made of it.
        result = std::remove_reference_t<decltype(result)>();
        scope.traceLine((key + "_FAILED").c_str());
        writeErrorList(errors);
        // This flag selects the closing line of the protocol and has no effect on the return
        // value, so the remaining steps still run after a failed one.
        success = false;
        return false;
    };

    RP<Pkcs15::TokenInfo> tokenInfo;
    RP<Pkcs15::CertificateSet> certificates;
    RP<Pkcs15::CertificateSet> trusted;
    RP<Pkcs15::AuthObjectSet> pins;
    RP<Pkcs15::PrivateKeySet> keys;
    // The token information's failure is neither listed nor a failure of the read.
    scope.traceLine("CWL_READ_PKCS15_EFTOKEN");
    if (pkcs15->readTokenInfo(tokenInfo)) {
        scope.traceLine("CWL_READ_PKCS15_EFTOKEN_SUCCESS");
    } else {
        scope.traceLine("CWL_READ_PKCS15_EFTOKEN_FAILED");
        tokenInfo = RP<Pkcs15::TokenInfo>();
    }
    step("CWL_READ_PKCS15_CERTS", certificates, [&](auto& out) { return pkcs15->enumCertificates(out); });

    // Aborts are noticed between the steps, so an enumeration already under way runs to its end.
    // Once the flag is set, the remaining steps and the building of the tree are skipped and
    // result stays false.
    bool aborted = isAbortRequested();
    if (!aborted) {
        markProgress(&scope, "readPkcs15 4");
        step("CWL_READ_PKCS15_TRUSTEDCERTS", trusted, [&](auto& out) {
            if (!pkcs15->enumTrustedCertificates(out))
                return false;
            for (const auto& object : out->objects) {
                const auto& reference = object->typeAttributes.value.indirect;
                // Issuer certificates without a path are shown in the tree but yield nothing that
                // connectCard could read.
                if (reference && reference->path)
                    issuerPaths.addCopy(reference->path->bytes);
            }
            return true;
        });
        aborted = isAbortRequested();
    }
    if (!aborted) {
        markProgress(&scope, "readPkcs15 5");
        step("CWL_READ_PKCS15_PINOBJ", pins, [&](auto& out) { return pkcs15->enumAuthObjects(out); });
        aborted = isAbortRequested();
    }
    if (!aborted) {
        markProgress(&scope, "readPkcs15 6");
        step("CWL_READ_PKCS15_PRKEY", keys, [&](auto& out) { return pkcs15->enumPrivateKeys(out); });
        // Drops the placeholder child, which would otherwise remain as an empty first node before
        // the groups.
        tree.removeAllChildren();
        scope.traceLine("CWL_FOUND_FOLLOWING_PKCS15_OBJECTS");
        buildPkcs15Tree(tree, tokenInfo, certificates, trusted, pins, keys);
        if (!isAbortRequested()) {
            markProgress(&scope, "readPkcs15 7");
            bool justBlank = false;
            tree2log(tree, justBlank);
            result = true;
        }
    }
    // The two flags are independent: if just the PIN step fails and nobody aborts, the line is
    // _FAILED while the method returns true.
    scope.traceLine(success ? "CWL_READ_PKCS15_SUCCESS" : "CWL_READ_PKCS15_FAILED");
    return result;
}

// Writes a node before its children and ends a node that has children with a blank line. justBlank
// is shared by the whole recursion and tells that the last line was such a blank. For a root R
// with groups A (leaf a) and B (leaf b) the lines are R, A, a, blank, B, b, blank; the end of R
// finds the flag set and adds no second blank.
void CardTestLogic::tree2log(StdTreeElement& node, bool& justBlank)
{
    CwlThInvocation scope("[CTL]::tree2log");
    // Label and text are joined without a separator, which is why labels such as "Version: " carry
    // their own colon and space.
    scope.traceText(UniString(node.label + node.text).getAnsiString().c_str());
    for (int i = 0; i < node.children.count(); ++i)
        tree2log(*node.children.at(i), justBlank);
    if (node.children.count() > 0) {
        if (!justBlank) {
            scope.traceText("");
            justBlank = true;
        } else {
            justBlank = false;
        }
    } else {
        justBlank = false;
    }
}
