// AllCards: the interface of every card object.
//
// The card service creates one card object per recognised card and signature module and from
// then on reaches the card only through the virtual operations below. AllCards gives each a
// default:
// - bookkeeping operations (card-type entry, slot id, initialised flag, listeners) do their
//   work here;
// - a few generic operations are built from other operations: path selection, reading a file
//   by path, reading BER objects from a file, command chaining, walking a file tree;
// - every card-specific operation fails uniformly: it opens the card-trace scope
//   "AllCards::<name>", reports CERR_I_UNSUPORTED with an empty message, clears or presets its
//   out-parameters where said, and returns false.
// Iso7816404E adds the ISO 7816-4 commands, DefSmardCardWithSignMod the generic signature card,
// and the card families the rest. The card object sends nothing itself: sendBytesToCard stays
// unsupported here and the family bases route it to their HWSlotHandler with hwSlotId.
//
// The order of the virtual operations is fixed (numbered below); derived classes append their
// own after them. Overloaded operations (getSecureInitPinBytes, readFileBinary, writeFileBinary,
// sign, decipher) are pairs under one name: a class that overrides one form of a pair brings the
// other into scope with a using-declaration.
//
// Status: every operation's outcome is reported to the registered SeLogIfc listeners through
// log(flags, false) with the LG_CARD_* flags below.
//
// A card object has no lock: the card service admits one caller at a time.
#pragma once

#include "cards/model/CardModPin.h"
#include "cards/model/CardTypeEntry.h"
#include "cards/model/SecureVerifyPinInfo.h"
#include "cards/model/SignMod.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"
#include "readers/SeLogGroup.h"

#include <vector>

class CwlInvocation;

// Status flags a card object reports through log (the second argument false sets them).
// A card command or a file operation succeeded.
constexpr DWORD LG_CARD_SUCCESS = 0x1000;
// The card refused the selection of a directory.
constexpr DWORD LG_CARD_DF_NOT_SELECTABLE = 0x4000;
// The card refused the selection of a file.
constexpr DWORD LG_CARD_EF_NOT_SELECTABLE = 0x8000;
// The PIN or PUK is blocked.
constexpr DWORD LG_CARD_PIN_BLOCKED = 0x10000;
// A wrong PIN was presented.
constexpr DWORD LG_CARD_PIN_WRONG = 0x20000;
// The PIN was accepted; the ISO layer sends it together with LG_CARD_SUCCESS.
constexpr DWORD LG_CARD_PIN_ACCEPTED = 0x40000;
// The card answered 69 82 (security status not satisfied).
constexpr DWORD LG_CARD_SECURITY_STATUS = 0x100000;
// The key is blocked (69 83 to a signature command).
constexpr DWORD LG_CARD_KEY_BLOCKED = 0x200000;
// Any other failure of a card operation; sent after the more precise flag.
constexpr DWORD LG_CARD_FAILED = 0x800000;

// A file id: 2 bytes, high byte first. Literals bind directly: selectDirectory({0x50, 0x15}).
using CardFileId = BYTE[2];

// The visitor of readPathHelper. Paths are byte strings of 2-byte file ids from the MF.
class CardPathVisitor {
public:
    virtual ~CardPathVisitor() = default;
    // An EF found in a walked directory.
    virtual void visitEf(const ByteBuffer& efPath) = 0;
    // A DF found in a walked directory; true walks it too.
    virtual bool visitDf(const ByteBuffer& dfPath) = 0;
};

class AllCards : public SeLogGroup {
public:
    // The longest path readPathHelper walks, in file ids (deeper directories are not entered).
    static constexpr int maxWalkDepth = 16;

    // 1: releases the listeners.
    ~AllCards() override;
    // 2: registers a listener (SeLogGroup::addLogI).
    void addLog(SeLogIfc* listener) override;

    // 3-5: the card-type entry; the name is cardIdName of the card id.
    virtual DWORD getCardId();
    virtual CardTypeEntry getCardIdEx();
    virtual UniString getCardName();
    // 6: the display names of the module's PIN, transport PIN and PUK. Unsupported (scope
    // "AllCards::getSecureChangeBytes"); empties the three texts.
    virtual bool getPinNames(UniString& pinName, UniString& transportPinName, UniString& pukName);
    // 7: whether the signature PIN is global (bit 7 of its reference clear) and its number;
    // false and 0 here.
    virtual void getPinReference(bool& global, int& reference);
    // 8: false.
    virtual bool couldDecipher();
    // 9-11: initCard prepares the card object once per connection; here it only marks the
    // object initialised.
    virtual bool initCard();
    virtual bool isInitialised();
    virtual void setInitialised(bool value);
    // 12-13: the slot of HWSlotHandler on which the card sits.
    virtual void setHwSlotId(int slotId);
    virtual int getHwSlotId();
    // 14-16: the trusted channel (TCOS 3.0); nothing to do here.
    virtual bool prepareTrustedChannel();
    virtual bool establishTrustedChannel();
    virtual void closeTrustedChannel();
    // 17-20: the PIN-pad templates (PIN initialisation in two forms, change, verification).
    virtual bool getSecureInitPinBytes(SecureVerifyPinInfo& info);
    virtual bool getSecureInitPinBytes(SecureChangePinInfo& info);
    virtual bool getSecureChangeBytes(SecureChangePinInfo& info);
    virtual bool getSecureVerifyBytes(SecureVerifyPinInfo& info);
    // 21: selects the directory in which a PIN-pad verification runs.
    virtual bool selectSecureVerifyDirectory();
    // 22: kind 1 the PIN, 2 the PUK, 3 the transport PIN of the module.
    virtual bool getCardModPin(int kind, CardModPin& pin);
    // 23-28: the entries that may wrap PINs in secure messaging; here they call their plain
    // forms.
    virtual bool initPinSm(const SecretUniString& transportPin, const SecretUniString& newPin);
    virtual bool initPinsSm(const SecretUniString& transportPin, const ObjList<SecretUniString>& pins);
    virtual bool verifySm(const SecretUniString& pin);
    virtual bool changePinSm(const SecretUniString& oldPin, const SecretUniString& newPin);
    virtual bool signSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature);
    virtual bool decipherSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain);
    // 29: selectSigDirectory.
    virtual bool selectPinDirectory();
    // 30: called before VERIFY is sent; true.
    virtual bool notifyPreVerify();
    // 31-35: PIN commands on the module's PIN. initPins takes the list of new values the family
    // defines (its count and order are the family's).
    virtual bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin);
    virtual bool initPins(const SecretUniString& transportPin, const ObjList<SecretUniString>& pins);
    // newPin may be empty.
    virtual bool resetRetryCounter(const SecretUniString& puk, const SecretUniString& newPin);
    virtual bool verify(const SecretUniString& pin);
    virtual bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin);
    // 36: the PIN's remaining tries; unsupported here, sets -1.
    virtual bool getFbz(int& remaining);
    // 37-39: the module's certificate and the issuer certificates (none here: 0, true).
    virtual bool readSignCert(ByteBuffer& cert);
    virtual bool getIssuerCertCount(int& count);
    virtual bool readIssuerCert(int index, ByteBuffer& cert);
    // 40-43: signature and decipher, without PIN (selectMasterAfter: select the MF afterwards)
    // and with PIN.
    virtual bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter);
    virtual bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature);
    virtual bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter);
    virtual bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain);
    // 44: false.
    virtual bool getExtraFlag();
    // 45: the transport-PIN value the card holds.
    virtual bool getTransportPinValue(SecretUniString& transportPin);
    // 46-49: the module's RSA public key (kept: has/set/get; from the card: read).
    virtual bool hasPublicRsaKey();
    virtual void setPublicRsaKey(const ByteBuffer& modulus, const ByteBuffer& exponent);
    virtual bool getPublicRsaKey(ByteBuffer& modulus, ByteBuffer& exponent);
    virtual bool readPublicRsaKey(ByteBuffer& modulus, ByteBuffer& exponent);
    // 50-51: whether the PIN still waits for its first initialisation; mark it done.
    virtual bool mustPinInitialize(bool& mustInit);
    virtual bool setPinInitialize();
    // 52-58: capability answers (false, false, the module's reset option, false, false, false,
    // true here).
    virtual bool noPinRequired();
    virtual bool cardCapability2();
    virtual bool getResetOption();
    virtual bool isVerifyAbleKl23();
    virtual bool isInitPinAbleKl23();
    virtual bool isChangePinAbleKl23();
    virtual bool cardCapability3();
    // 59-60: whether the module has a PUK / a transport PIN, with its reference and lengths.
    virtual bool couldResetPin(int& reference, int& minLength, int& maxLength);
    virtual bool hasTransportPin(int& reference, int& minLength, int& maxLength);
    // 61: false.
    virtual bool useMultiInitPins();
    // 62-63: the module's directory; isSigDirectoryPath tells whether it is a path from 3F 00.
    virtual bool selectSigDirectory();
    virtual bool isSigDirectoryPath();
    // 64-71: selections. The FCI outputs receive the card's file control information.
    virtual bool selectMaster();
    virtual bool selectDirectory(const CardFileId& fileId);
    virtual bool selectDirectoryWithInfo(const CardFileId& fileId, ByteBuffer& fci);
    virtual bool selectDirectoryAb(const ByteBuffer& dfName);
    virtual bool selectDirectoryAbWithInfo(const ByteBuffer& dfName, ByteBuffer& fci);
    virtual bool selectFile(const CardFileId& fileId);
    virtual bool selectFileWithInfo(const CardFileId& fileId, ByteBuffer& fci);
    virtual bool getDirectoryAbFromRoot(const ByteBuffer& path, ByteBuffer& dfName);
    // 72: selects each 2-byte file id of the path in turn with selectDirectory; the first
    // failure ends the walk. A path below 2 bytes fails; an odd last byte is ignored.
    virtual bool selectPath(const ByteBuffer& path);
    // 73: the same, passing over every file id 3F 00.
    virtual bool selectPathSkipMaster(const ByteBuffer& path);
    // 74: the same as selectPath, the last file id with selectDirectoryWithInfo.
    virtual bool selectPathWithInfo(const ByteBuffer& path, ByteBuffer& fci);
    // 75: selects the EF and gives its size.
    virtual bool getFileSize(const CardFileId& fileId, int& size);
    // 76: the first BER object of the EF (all objects stored back to back with allObjects);
    // when none can be read, the whole file with wholeFileFallback, else false.
    virtual bool readAsn1Objects(const CardFileId& fileId, ByteBuffer& out, bool wholeFileFallback, bool allObjects);
    // 77: count bytes from offset of the selected EF, whose size is fileSize.
    virtual bool readFileBinary(int offset, int count, int fileSize, ByteBuffer& out);
    // 78: the whole EF.
    virtual bool readFileBinary(const CardFileId& fileId, ByteBuffer& out);
    // 79: the EF at the end of the path: a path of one file id names an EF under the MF; a
    // longer one is walked from the MF (with or without a leading 3F 00).
    virtual bool readFileByPath(const ByteBuffer& path, ByteBuffer& out);
    // 80-81: writes into the selected EF at offset / the whole EF.
    virtual bool writeFileBinary(int offset, int fileSize, const ByteBuffer& data);
    virtual bool writeFileBinary(const CardFileId& fileId, const ByteBuffer& data);
    // 82-86: records; indexes count from 0.
    virtual bool readRecords(const CardFileId& fileId, ObjList<ByteBuffer>& records);
    virtual bool readRecord(int index, ByteBuffer& record);
    virtual bool updateRecord(int index, const ByteBuffer& record);
    virtual bool appendRecord(const ByteBuffer& record);
    virtual bool increaseRecord();
    // 87: the card's serial number, prefixed by a family byte.
    virtual bool readUID(ByteBuffer& uid);
    // 88: the module's PIN lengths (through getSignMod).
    virtual bool getPinLengthRange(int& minLength, int& maxLength);
    // 89: the usage or retry counter of the module's key.
    virtual bool getKeyRetryCounter(int& counter);
    // 90: walks the file tree below the path (even length, at least 2 bytes): selects it,
    // offers every child EF and DF to the visitor and walks the DFs it takes. Only families that
    // list children (listChildEfs, listChildDfs) go beyond the selection.
    virtual bool readPathHelper(const ByteBuffer& path, CardPathVisitor& visitor);
    // 91-92: the file ids of the current directory's EFs / DFs as one byte string; false here.
    virtual bool listChildEfs(ByteBuffer& fileIds);
    virtual bool listChildDfs(ByteBuffer& fileIds);
    // 93: modules the card defines itself (created-module classes).
    virtual bool findMods(ObjList<SignMod>& mods);
    // 94: a copy of the current module.
    virtual bool getSignMod(SignMod& mod);
    // 95: fills the module record for a card type; false for a type the class does not know
    // (useAble of a given record cleared). mod may be null.
    virtual bool setToMod(SignMod* mod, const CardTypeEntry& type);
    // 96: selects the key by its label (PKCS#11 tokens).
    virtual bool selectKeyByName(const UniString& label);
    // 97: true under T=0; false here.
    virtual bool isProtocolT0();
    // 98: one APDU to the card; the response ends with SW1 SW2.
    virtual bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response);
    // 99: a command whose data (dataLength bytes after the 5-byte header, followed by at least
    // one trailing byte) is sent in pieces of at most 128 bytes with ISO 7816-4 command
    // chaining: every piece but the last carries chainingBits in its CLA, the last is followed
    // by the trailing bytes. Each response must pass checkResponse; the last one is the result.
    virtual bool sendBytesToCardChaining(BYTE chainingBits, int dataLength, const ByteBuffer& command,
                                         ByteBuffer& response);
    // 100: the unwrapped send below secure messaging.
    virtual bool sendBytesToCardHw(const ByteBuffer& command, ByteBuffer& response);
    // 101: whether the response ends in 90 00, traced in the caller's scope. Here it reports
    // CERR_I_UNSUPORTED in that scope and answers false.
    virtual bool checkResponse(CwlInvocation* scope, const ByteBuffer& response);
    // 102: fetches outstanding response data (61 xx under T=0).
    virtual bool getResponse(ByteBuffer& response);
    // 103: traces the text of a status word other than 90 00 in the caller's scope ("no crc"
    // when getSwText has none).
    virtual void traceResponse(CwlInvocation* scope, const ByteBuffer& response);
    // 104: the text of the response's status word; false (text unchanged) here.
    virtual bool getSwText(const ByteBuffer& response, UniString& text);
    // 105: sends the flags to every listener (clear false sets them, true withdraws them).
    virtual void log(DWORD flags, bool clear);
    // 106: the card object that holds the signature module; false here.
    virtual bool getSignModCard(AllCards*& card);

    // Reads the one BER object that starts at offset in the selected EF of fileSize bytes, with
    // readFileBinary: first its header (at most 7 bytes), then the whole object. Tags of one or
    // two bytes, lengths of short form or of 1 to 4 length bytes. On failure out is empty.
    bool readAsn1File(int offset, int fileSize, ByteBuffer& out);

    // What the card's answer to the last PIN command (VERIFY, CHANGE REFERENCE DATA, RESET
    // RETRY COUNTER: instruction 20, 24 or 2C, whatever the class byte) told of the tries left.
    // Every family's PIN commands pass the family send path, which notes each answer; the card
    // service reads it after a PIN operation where the family reads no retry counter.
    struct PinAnswer {
        // x of 63 Cx, 0 of 69 83; -1 when the answer told none (accepted, refused otherwise,
        // no answer) or no PIN command was sent since forgetPinAnswer.
        int triesLeft = -1;
        // The answer was 69 83: the PIN or PUK was blocked already.
        bool blocked = false;
        // A command that sets a PIN (CHANGE REFERENCE DATA, RESET RETRY COUNTER) left for the card
        // and got no answer with a status word: the card may have taken the new PIN. Stays set
        // until forgetPinAnswer, whatever is sent after it.
        bool newPinUnanswered = false;
        // The references (P2) of the PINs a command gave a new value since forgetPinAnswer, in
        // the order sent: CHANGE REFERENCE DATA, and RESET RETRY COUNTER with a new value (P1 00
        // or 02), that the card accepted (90 00) or that left and got no answer. Each once.
        std::vector<BYTE> newValueReferences;
    };
    PinAnswer getPinAnswer() const { return lastPinAnswer; }
    void forgetPinAnswer() { lastPinAnswer = PinAnswer(); }
    // Notes the answer when the command is a PIN command; any other command changes nothing.
    // An empty response stands for an exchange that got no answer; sent tells whether its
    // command left for the card all the same (HWSlotHandler::sendBytesToCard). A PIN entered on
    // the reader's keypad is noted with the keypad's command template.
    void notePinAnswer(const ByteBuffer& command, const ByteBuffer& response, bool sent = true);

protected:
    AllCards() = default;

    CardTypeEntry cardTypeEntry;
    int hwSlotId = 0;
    bool initialised = false;
    PinAnswer lastPinAnswer;

private:
    // The tries the answer to a PIN command tells.
    void notePinCommandAnswer(const ByteBuffer& response);

    bool readPathHelperAt(CwlInvocation* scope, const ByteBuffer& path, CardPathVisitor& visitor, int depth);
};
