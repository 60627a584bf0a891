// CardSessionKeyGenerator: the base of the objects that set up a card's secure-messaging
// session and hold the terminal's key pair for it (TCOS30TSmCahnnel).
#pragma once

class TavricKey;

class CardSessionKeyGenerator {
public:
    CardSessionKeyGenerator() = default;
    CardSessionKeyGenerator(const CardSessionKeyGenerator&) = delete;
    CardSessionKeyGenerator& operator=(const CardSessionKeyGenerator&) = delete;

    // 1
    virtual ~CardSessionKeyGenerator();
    // 2: fills the terminal's public and private key; false when it cannot.
    virtual bool generateKey(TavricKey& publicKey, TavricKey& privateKey) = 0;
};
