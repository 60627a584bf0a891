/*
 * Drives one card object through a fixed order of calls, ignoring each return value so that a
 * failed step does not stop the later ones. The protocol is settled first, then come selections,
 * reads and writes on the test files, and last the PIN commands.
 */
#include "IsoSeries.h"

#include "support/Bytes.h"
#include "support/cards/SimCardBench.h"

void runIsoSeries(IsoTestCard& card, int flags)
{
    const int own = (flags & isoSeriesT0) ? Iso7816404E::PROTOCOLL_T0 : Iso7816404E::PROTOCOLL_T1;
    const ByteBuffer app = fromHex("D2 76 00 00 66 01");
    const ByteBuffer appPath = fromHex("3F 00 DF 01");
    card.sigDirectory = app;

    // The probe start is chosen undefined first, then other, then own, so with both probe flags
    // set the undefined start wins.
    const int other = own == Iso7816404E::PROTOCOLL_T0 ? Iso7816404E::PROTOCOLL_T1 : Iso7816404E::PROTOCOLL_T0;
    int protocol = 0;
    card.setProtocol((flags & isoSeriesProbeUndefined) ? Iso7816404E::PROTOCOLL_UNDEFINED
                     : (flags & isoSeriesProbeOther)   ? other
                                                       : own);
    card.getProtocollType(protocol);
    // The probe may have started from another protocol; setting own again makes the rest of the
    // series depend on the T=0 flag alone.
    card.setProtocol(own);

    ByteBuffer out;
    card.selectMaster();
    card.selectDirectoryAb(app);
    card.selectPath(appPath);
    card.selectPathWithInfo(appPath, out);
    card.getDirectoryAbFromRoot(appPath, out);
    int size = 0;
    card.getFileSize({0x50, 0x15}, size);
    card.readFileBinary({0x50, 0x15}, out);
    // Offset, count and file size: bytes 100 to 249 of a 300-byte file.
    card.readFileBinary(100, 150, 300, out);
    card.readAsn1Objects({0xC0, 0x00}, out, true, true);
    // Starts at 304 of 309 bytes, so only the last 5 bytes lie ahead.
    card.readAsn1File(304, 309, out);
    card.readFileByPath(fromHex("3F 00 DF 01 C0 00"), out);
    ObjList<ByteBuffer> records;
    card.readRecords({0x50, 0x16}, records);
    card.readRecord(0, out);
    card.updateRecord(1, fromHex("0A 0B 0C"));
    card.writeFileBinary({0x50, 0x15}, fromHex("01 02 03"));

    const CardModPin pin = isoTestPin();
    const CardModResetPin puk = isoTestPuk();
    card.isoVerifyPin(pin, SecretUniString("135791"));
    card.isoChangePin(pin, SecretUniString("135791"), SecretUniString("975319"), true, true);
    card.isoResetRetryCounter(puk, pin, SecretUniString("24680246"), SecretUniString("135791"));
    card.isoResetRetryCounter(puk, pin, SecretUniString("24680246"), SecretUniString());
}
