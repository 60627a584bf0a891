/*
 * Sends a small set of ISO 7816-4 commands through a slot handler and judges each answer by its
 * status word. The select and read methods build an APDU and hand it to command(), which sends it,
 * checks for 90 00 and strips the status word. The handler is borrowed, not owned, and has to
 * outlive its attachment.
 */
#include "support/ChannelTestCard.h"

#include "foundation/threads/CwlThInvocation.h"
#include "readers/handler/HWSlotHandler.h"
#include "support/Bytes.h"

ChannelTestCard::ChannelTestCard(HWSlotHandler* handler, int slotId)
{
    attach(handler, slotId);
}

void ChannelTestCard::attach(HWSlotHandler* slotHandler, int slotId)
{
    handler = slotHandler;
    setHwSlotId(slotId);
}

bool ChannelTestCard::sendBytesToCard(const ByteBuffer& command, ByteBuffer& response)
{
    return sendBytesToCardHw(command, response);
}

bool ChannelTestCard::sendBytesToCardHw(const ByteBuffer& command, ByteBuffer& response)
{
    // A detached card, as after attach(nullptr, 0), reports a failed send and does not touch
    // response.
    return handler != nullptr && handler->sendBytesToCard(getHwSlotId(), command, response);
}

bool ChannelTestCard::checkResponse(CwlInvocation* scope, const ByteBuffer& response)
{
    const int n = response.size();
    // Both status bytes are read from the end, so an answer of fewer than two bytes must be
    // refused before the indexing below.
    if (n < 2) {
        traceMessage(scope, " response.size () = %d", n);
        return false;
    }
    if (response[n - 2] == 0x90 && response[n - 1] == 0x00)
        return true;
    traceMessage(scope, "response (%.2X %.2X) != (90 00)", response[n - 2], response[n - 1]);
    return false;
}

bool ChannelTestCard::command(const ByteBuffer& apdu, ByteBuffer& data)
{
    CwlThInvocation inv("ChannelTestCard::command");
    ByteBuffer response;
    if (!sendBytesToCard(apdu, response) || !checkResponse(&inv, response))
        return false;
    // data changes only after a good answer. It is emptied first because the insert at 0 would
    // otherwise leave old bytes behind the new ones. A bare 90 00 gives empty data.
    data.clear();
    data.insert(0, response.data(), response.size() - 2);
    return true;
}

bool ChannelTestCard::selectMaster()
{
    ByteBuffer data;
    return command(fromHex("00 A4 00 0C 02 3F 00"), data);
}

bool ChannelTestCard::selectSigDirectory()
{
    ByteBuffer data;
    return command(fromHex("00 A4 04 0C 06 D2 76 00 00 66 01"), data);
}

bool ChannelTestCard::selectFile(const CardFileId& fileId)
{
    ByteBuffer apdu = fromHex("00 A4 02 0C 02");
    apdu.append(fileId[0]);
    apdu.append(fileId[1]);
    ByteBuffer data;
    return command(apdu, data);
}

bool ChannelTestCard::readFileBinary(const CardFileId& fileId, ByteBuffer& out)
{
    // Clearing first means that a failed selection also leaves out empty; the read is then not
    // sent.
    out.clear();
    return selectFile(fileId) && command(fromHex("00 B0 00 00 00"), out);
}

bool ChannelTestCard::readRecord(int index, ByteBuffer& record)
{
    record.clear();
    ByteBuffer apdu = fromHex("00 B2 00 04 00");
    // The index counts from 0 and record numbers from 1: index 0 gives P1 = 01, index 2 gives 03.
    apdu[2] = static_cast<BYTE>(index + 1);
    return command(apdu, record);
}
