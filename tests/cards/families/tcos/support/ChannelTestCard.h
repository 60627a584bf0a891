// A card object for the trusted-channel tests: the few ISO 7816-4 operations the channel uses,
// sent through the slot handler as the TCOS 3.0 family sends them:
//   selectMaster        00 A4 00 0C 02 3F 00
//   selectFile          00 A4 02 0C 02 fid
//   readFileBinary(fid) selectFile, then 00 B0 00 00 00 (the whole file)
//   readRecord(i)       00 B2 (i + 1) 04 00
//   selectSigDirectory  00 A4 04 0C 06 D2 76 00 00 66 01
//   checkResponse       90 00, else "response (%.2X %.2X) != (90 00)"
#pragma once

#include "cards/model/AllCards.h"

class HWSlotHandler;

class ChannelTestCard : public AllCards {
public:
    ChannelTestCard(HWSlotHandler* handler, int slotId);
    void attach(HWSlotHandler* slotHandler, int slotId);

    bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) override;
    bool sendBytesToCardHw(const ByteBuffer& command, ByteBuffer& response) override;
    bool checkResponse(CwlInvocation* scope, const ByteBuffer& response) override;
    bool selectMaster() override;
    bool selectSigDirectory() override;
    bool selectFile(const CardFileId& fileId) override;
    using AllCards::readFileBinary;
    bool readFileBinary(const CardFileId& fileId, ByteBuffer& out) override;
    bool readRecord(int index, ByteBuffer& record) override;

private:
    // Sends the command; on 90 00 the answer's data go to data.
    bool command(const ByteBuffer& apdu, ByteBuffer& data);

    HWSlotHandler* handler;
};
