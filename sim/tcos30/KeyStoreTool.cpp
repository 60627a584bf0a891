// palvorin-tcos30-keystore STORE [IMAGE]
//
// Writes the terminal key store of the TCOS 3.0 test PKI (sim/card/personalities/Tcos30Pki.h)
// to STORE with mode 0600, for the program's key-store setting. With IMAGE it also writes the
// image text of the matching "tcos30" test card, which palvorin-vicc --image serves.
// Test keys from fixed seeds: never a store for real cards.
#include "sim/card/ImageText.h"
#include "sim/card/personalities/Tcos30Pki.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s STORE [IMAGE]\n", argv[0]);
        return 2;
    }
    try {
        std::string error;
        sim::Bytes store = sim::tcos30::testKeyStoreBytes();
        const bool written = sim::tcos30::writeKeyStore(argv[1], store, error);
        sim::wipe(store);
        if (!written) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (argc == 3 && !sim::saveImageFile(argv[2], sim::tcos30::testImage(), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
