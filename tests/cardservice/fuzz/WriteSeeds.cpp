// Writes the seeds of the card service's recognition fuzz target (Recognition_fuzz.cpp):
//
//     cardservice_recognition_seeds tests/fuzz/cardservice_recognition/corpus
//
// pkcs15-cardos: the PKCS#15 CardOS test card (support/Pkcs15CardOs.h) as a card image.
#include "support/Pkcs15CardOs.h"
#include "support/pkcs15/CardImage.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const ByteBuffer image = CardImage::encode(pkcs15CardOsFiles());
    const std::string path = std::string(argv[1]) + "/pkcs15-cardos";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), image.size());
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
