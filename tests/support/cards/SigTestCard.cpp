/*
 * Provides a signature card object with a matching card image and module. Image and module must
 * stay in step: the module's certificate file, PIN and PUK references name what the image creates.
 */
#include "support/cards/SigTestCard.h"

#include "sim/card/ImageBuilder.h"
#include "support/cards/SimCardBench.h"

SigTestCard::SigTestCard(HWSlotHandler* handler, int slotId) : DefSmardCardWithSignMod(handler), events(new RecordingSeLog)
{
    setHwSlotId(slotId);
    setProtocol(PROTOCOLL_T1);
    addLog(events.get());
}

SigTestCard::~SigTestCard() = default;

bool SigTestCard::sendBytesToCard(const ByteBuffer& command, ByteBuffer& response)
{
    return sendBytesToSlot(command, response);
}

ByteBuffer sigTestDirectoryPath()
{
    const BYTE path[] = {0x3F, 0x00, 0x50, 0x15};
    return ByteBuffer(path, 4);
}

ByteBuffer sigTestDirectoryName()
{
    const BYTE name[] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};
    return ByteBuffer(name, 6);
}

sim::CardImage sigTestImage(const ByteBuffer& certificate, sim::Protocol protocol)
{
    sim::Bytes certFile(certificate.data(), certificate.data() + certificate.size());
    // The padding makes the file longer than the certificate, so its size does not give the
    // certificate's length: 500 certificate bytes make a file of 564.
    certFile.resize(certFile.size() + 64, 0x00);
    const ByteBuffer name = sigTestDirectoryName();
    // PIN and PUK are stored as ASCII digits. The PIN's six bytes just meet the lower limit of 6,
    // and the PUK's eight bytes fit the fixed length in isoTestPuk.
    return sim::ImageBuilder("generic")
        .protocol(protocol)
        .df("3F00/5015", sim::Bytes(name.data(), name.data() + name.size()))
        .ef("3F00/5015/C000", certFile)
        .ef("3F00/5015/C001", sim::hex("FF FF 01 02 03 04"))
        .pin("3F00/5015", 0x81, sim::hex("31 33 35 37 39 31"))
        .tries(3)
        .pinLengths(6, 8)
        .puk(0x82)
        .pin("3F00/5015", 0x82, sim::hex("32 34 36 38 30 32 34 36"))
        .df("3F00/4000")
        .ef("3F00/4000/C000", sim::hex("30 03 02 01 07"))
        .build();
}

SignMod sigTestModule(const ByteBuffer& signDfName)
{
    SignMod mod;
    mod.useAble = true;
    mod.signDfName = signDfName;
    // The file id is stored high byte first, so C0 then 00 names EF C000.
    mod.efSignCert[0] = 0xC0;
    mod.efSignCert[1] = 0x00;
    mod.pin = isoTestPin();
    mod.hasResetPin = true;
    mod.resetPin = isoTestPuk();
    mod.keyId = 0x84;
    mod.keyVersion = 0x01;
    return mod;
}
