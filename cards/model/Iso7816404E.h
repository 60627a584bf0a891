// Iso7816404E: the ISO 7816-4 command layer of every card family.
//
// It fills the file-system, record, PIN and response-handling operations of AllCards with ISO
// 7816-4 commands: each command is built in a byte buffer (PIN-carrying ones in a wiping
// buffer), sent with sendBytesToCard, its status word interpreted, and the outcome reported as
// LG_CARD_* flags through log and as lines of the operation's card-trace scope
// "Iso7816404E::<operation>". The layer sends nothing of its own: sendBytesToCard stays the
// concrete classes' (they route it to their HWSlotHandler with hwSlotId), and getHWSlotHandler
// is theirs too.
//
// Class parameters: the families set the protected fields below in their constructors; the
// layer reads them through the virtual getters of the same name (fileSizeTag(), …).
//
// Card answers are outside input. Every status-word access first checks that the answer holds
// two bytes; an answer with more data than the command asked for is refused; nothing is retried,
// and a failed command ends the operation.
//
// The operations Iso7816404E adds follow the 106 of AllCards in this order (numbered below).
#pragma once

#include "cards/model/AllCards.h"

class HWSlotHandler;

class Iso7816404E : public AllCards {
public:
    // Values of the protocol field.
    static constexpr int PROTOCOLL_T0 = 1;
    static constexpr int PROTOCOLL_T1 = 2;
    static constexpr int PROTOCOLL_UNDEFINED = 3;

    // READ BINARY moves at most this many bytes per command.
    static constexpr int readBinaryPiece = 120;
    // UPDATE BINARY writes at most this many bytes per command.
    static constexpr int writeBinaryPiece = 128;
    // The largest offset READ and UPDATE BINARY can name in P1-P2 (bit 8 of P1 selects an SFI).
    static constexpr int maxBinaryOffset = 0x7FFF;
    // getFileSize refuses sizes from this value on.
    static constexpr int invalidFileSize = 65001;
    // Record numbers run from 1 to 254 (P1 00 names the current record, FF is reserved).
    static constexpr int maxRecordCount = 254;

    ~Iso7816404E() override;

    // --- Operations of AllCards filled with ISO 7816-4 commands ---

    // SELECT of 3F 00 with selectDirectory.
    bool selectMaster() override;
    // 00 A4 selectDirectoryP1 0C 02 fid (P1 00 for 3F 00). 0x1000; refused: 0x4000, 0x800000.
    bool selectDirectory(const CardFileId& fileId) override;
    // The same with P2 selectDirectoryWithInfoP2 and Le 00 unless T=0; fci is the answer (with its
    // status word) after getResponse.
    bool selectDirectoryWithInfo(const CardFileId& fileId, ByteBuffer& fci) override;
    // 00 A4 04 0C Lc name; an empty name fails before sending.
    bool selectDirectoryAb(const ByteBuffer& dfName) override;
    bool selectDirectoryAbWithInfo(const ByteBuffer& dfName, ByteBuffer& fci) override;
    // 00 A4 selectFileP1 0C 02 fid. 0x1000; refused: 0x8000, 0x800000.
    bool selectFile(const CardFileId& fileId) override;
    bool selectFileWithInfo(const CardFileId& fileId, ByteBuffer& fci) override;
    // selectMaster, every file id of the path but the last with selectDirectory, the last with
    // selectDirectoryWithInfo; dfName is the value of tag 84 in its FCI.
    bool getDirectoryAbFromRoot(const ByteBuffer& path, ByteBuffer& dfName) override;
    // selectFileWithInfo, then the value of tag fileSizeTag in the FCI, big-endian, below 65001.
    bool getFileSize(const CardFileId& fileId, int& size) override;
    // READ BINARY of count bytes from offset, in pieces of at most 120 bytes.
    bool readFileBinary(int offset, int count, int fileSize, ByteBuffer& out) override;
    // getFileSize, then the whole file.
    bool readFileBinary(const CardFileId& fileId, ByteBuffer& out) override;
    // UPDATE BINARY from offset in pieces of at most 128 bytes.
    bool writeFileBinary(int offset, int fileSize, const ByteBuffer& data) override;
    // getFileSize, then the data from offset 0.
    bool writeFileBinary(const CardFileId& fileId, const ByteBuffer& data) override;
    // selectFile, then READ RECORD 1, 2, … until one fails (at most 254 records).
    bool readRecords(const CardFileId& fileId, ObjList<ByteBuffer>& records) override;
    // 00 B2 (index + 1) 04, Le 00 unless T=0; the record is the answer without its status word.
    bool readRecord(int index, ByteBuffer& record) override;
    // 00 DC (index + 1) 04 Lc data / 00 E2 00 00 Lc data; data below 256 bytes.
    bool updateRecord(int index, const ByteBuffer& record) override;
    bool appendRecord(const ByteBuffer& record) override;
    // protocol is T=0.
    bool isProtocolT0() override;
    // 90 00 answers true; 69 82 also logs 0x100000; the rest is traced in the caller's scope.
    bool checkResponse(CwlInvocation* scope, const ByteBuffer& response) override;
    // Under T=0, an answer of exactly 61 xx is replaced by the answer to 00 C0 00 00 xx.
    bool getResponse(ByteBuffer& response) override;
    // The English text of the status word (each ends with a line feed); false and text
    // unchanged for a status word without one (90 00 among them).
    bool getSwText(const ByteBuffer& response, UniString& text) override;

    // --- Operations added by this layer ---

    // 107: VERIFY 00 20 00 reference Lc data. 90 00: 0x41000; 63 Cx, 69 83: 0x20000; 63 00:
    // 0x20000, 0x800000; others 0x800000.
    virtual bool isoVerifyPin(const CardModPin& pin, const SecretUniString& value);
    // 108: CHANGE REFERENCE DATA changePinCla 24 00 reference Lc data; the status words as
    // isoVerifyPin. selectSigDir selects the signature directory first; testOldPin tests the old
    // PIN's length too.
    virtual bool isoChangePin(const CardModPin& pin, const SecretUniString& oldPin, const SecretUniString& newPin,
                              bool testOldPin, bool selectSigDir);
    // 109: RESET RETRY COUNTER 00 2C P1 pin.reference: with a new PIN the PUK and the new PIN
    // (P1 00); without one by the PUK record's resetMode (0: VERIFY of the PUK, then the bare
    // header with P1 03; 1: the PUK as data with P1 01). A PIN whose retry counter reads above
    // 0 is not blocked: nothing is sent.
    virtual bool isoResetRetryCounter(const CardModResetPin& puk, const CardModPin& pin,
                                      const SecretUniString& pukValue, const SecretUniString& newPin);
    // 110-111: the PIN-pad templates for the PIN record (fillers only, no PIN).
    virtual bool isoGetSecureVerifyBytes(const CardModPin& pin, SecureVerifyPinInfo& info);
    virtual bool isoGetSecureChangeBytes(const CardModPin& pin, SecureChangePinInfo& info);
    // 112-116: the class parameters.
    virtual BYTE fileSizeTag();
    virtual BYTE selectFileP1();
    virtual BYTE selectFileWithInfoP2();
    virtual BYTE selectDirectoryP1();
    virtual BYTE selectDirectoryWithInfoP2();
    // 117: the first initialisation of a PIN: the state from isoInitPinMustPinInitialize (a
    // CardPinInitType), then isoInitPinPrepare, isoInitPinDo and isoInitPinFinaly.
    virtual bool isoInitPin(const SignMod& mod, const CardModPin& pin, const SecretUniString& transportPin,
                            const SecretUniString& newPin);
    // 118: the PIN's initialisation state; unsupported here (state 0).
    virtual bool isoInitPinMustPinInitialize(const SignMod& mod, const CardModPin& pin, int& state);
    // 119: selectSigDirectory.
    virtual bool isoInitPinPrepare(const SignMod& mod, const CardModPin& pin);
    // 120: CHANGE REFERENCE DATA by state: 2 from an empty old PIN, 3 from the transport PIN with
    // its length tested, 4 from the transport PIN without.
    virtual bool isoInitPinDo(const SignMod& mod, const CardModPin& pin, int state, const SecretUniString& transportPin,
                              const SecretUniString& newPin);
    // 121: true.
    virtual bool isoInitPinFinaly(const SignMod& mod, const CardModPin& pin);
    // 122: the slot handler the card's commands go through (the concrete classes').
    virtual HWSlotHandler* getHWSlotHandler() = 0;
    // 123: settles T=0 or T=1 with two probe SELECTs of 3F 00 (00 A4 00 00 02 3F 00 without and
    // with Le 00), in the order the current protocol or the reader slot suggests.
    virtual bool getProtocollType(int& protocol);

protected:
    Iso7816404E() = default;

    // The send path of the concrete classes: HWSlotHandler::sendBytesToCard of getHWSlotHandler()
    // with the card's slot id. False without a handler. Notes the answer of a PIN command
    // (notePinAnswer).
    bool sendBytesToSlot(const ByteBuffer& command, ByteBuffer& response);

    // Class parameters (read through the getters of the same name).
    BYTE fileSizeTagValue = 0x81;
    BYTE selectFileP1Value = 0x02;
    BYTE selectFileWithInfoP2Value = 0x00;
    BYTE selectDirectoryP1Value = 0x01;
    BYTE selectDirectoryWithInfoP2Value = 0x00;
    // CLA of CHANGE REFERENCE DATA and of its PIN-pad template.
    BYTE changePinCla = 0x00;
    // PROTOCOLL_T0, PROTOCOLL_T1 or PROTOCOLL_UNDEFINED.
    int protocol = PROTOCOLL_UNDEFINED;

private:
    bool selectWithInfo(CwlInvocation* scope, const ByteBuffer& command, DWORD refusedFlag, ByteBuffer& fci);
    bool selectPlain(CwlInvocation* scope, const ByteBuffer& command, DWORD refusedFlag);
    // Appends Lc and the data to the header and sends it; true on 90 00. Data that a short APDU
    // cannot carry is refused before sending.
    bool sendData(CwlInvocation* scope, ByteVec apdu, const ByteBuffer& data);
    // Sends a PIN command and maps its status word (isoVerifyPin step 5).
    bool sendPinCommand(CwlInvocation* scope, const ByteBuffer& apdu);
    bool sendProbe(CwlInvocation* scope, int probeProtocol, bool& ended, int& out);
    // The protocol kind the reader slot reports (0 when there is none).
    int slotProtocolKind();
};
