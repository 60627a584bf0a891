#include "crypto/TrustedChannelKeys.h"

#include <mutex>

namespace {

struct KeyPair {
    TavricKey a;
    TavricKey b;
};

// Never destroyed: no static destructor can run before the wipe or leave a dangling
// reference behind.
KeyPair& keyPair()
{
    static KeyPair* const pair = new KeyPair;
    return *pair;
}

std::mutex registrationMutex;
TrustedChannelKeys* registration = nullptr;

} // namespace

TavricKey& TrustedChannelKeys::keyA()
{
    {
        std::lock_guard<std::mutex> guard(registrationMutex);
        if (registration == nullptr) {
            registration = new TrustedChannelKeys;
            // The guard's destruction at exit runs cleanUpAll, so the keys are wiped even
            // when the exit step is skipped.
            CleanUpSingleton::getGuard();
        }
    }
    return keyPair().a;
}

TavricKey& TrustedChannelKeys::keyB()
{
    keyA();
    return keyPair().b;
}

void TrustedChannelKeys::wipe()
{
    keyPair().a.clear();
    keyPair().b.clear();
}

void TrustedChannelKeys::release()
{
    wipe();
    {
        std::lock_guard<std::mutex> guard(registrationMutex);
        if (registration == this)
            registration = nullptr;
    }
    delete this;
}
