// palvorin-vicc: serves a simulated card to pcscd's vpcd driver until SIGTERM or SIGINT.
//
//   palvorin-vicc --port PORT [--host HOST] (--image FILE | --generic t0|t1) [--fault SPEC]…
#include "sim/card/Card.h"
#include "sim/card/ImageBuilder.h"
#include "sim/card/ImageText.h"
#include "sim/card/SimCardApi.h"
#include "sim/vpcd/VpcdBridge.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: palvorin-vicc --port PORT [--host HOST] (--image FILE | --generic t0|t1) "
                 "[--fault SPEC]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    long port = -1;
    std::string imagePath;
    std::string generic;
    std::vector<std::string> faults;
    // Each option takes a value, so the loop consumes arguments in pairs and an option at the end
    // of the line gets the usage text. A repeated --port, --host, --image or --generic replaces
    // the earlier value; --fault accumulates.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            port = std::strtol(value.c_str(), &end, 10);
            // "80x" stops at the x and is refused; an empty value parses as 0 and fails the range
            // check, which also makes the later cast to 16 bits lossless.
            if (*end || port <= 0 || port > 65535)
                return usage();
        } else if (arg == "--host") {
            host = value;
        } else if (arg == "--image") {
            imagePath = value;
        } else if (arg == "--generic") {
            if (value != "t0" && value != "t1")
                return usage();
            generic = value;
        } else if (arg == "--fault") {
            faults.push_back(value);
        } else {
            return usage();
        }
    }
    // Equal emptiness means both card sources were given or neither was; exactly one is required.
    // port still holds -1 when --port was absent.
    if (port < 0 || imagePath.empty() == generic.empty())
        return usage();

    sim::CardImage image;
    std::string error;
    if (!imagePath.empty()) {
        if (!sim::loadImageFile(imagePath, image, error)) {
            std::fprintf(stderr, "palvorin-vicc: %s\n", error.c_str());
            return 1;
        }
    } else {
        image = sim::genericTestImage(generic == "t0" ? sim::Protocol::T0 : sim::Protocol::T1);
    }
    sim::Card& card = *sim::processCard(0);
    if (!card.load(image, error)) {
        std::fprintf(stderr, "palvorin-vicc: %s\n", error.c_str());
        return 1;
    }
    // Faults go in after the card is loaded and before the bridge starts, so the first bad one
    // ends the program without a connection.
    for (const std::string& spec : faults) {
        if (!card.addFault(spec, error)) {
            std::fprintf(stderr, "palvorin-vicc: fault \"%s\": %s\n", spec.c_str(), error.c_str());
            return 1;
        }
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Must precede bridge.start(): the new thread inherits the mask, so neither signal can end the
    // process through that thread by default action, and sigwait() below needs them blocked to
    // collect them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::VpcdBridge bridge(card, host, static_cast<std::uint16_t>(port));
    bridge.start();
    std::fprintf(stderr, "palvorin-vicc: serving a \"%s\" card to vpcd at %s:%ld\n", image.personality.c_str(),
                 host.c_str(), port);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    bridge.stop();
    return 0;
}
