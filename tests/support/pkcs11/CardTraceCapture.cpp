/*
 * Hooks a memory protocol into the thread's listeners for the life of the object and reads the
 * trace back from its buffer. The line queries all go through text(), so each call sees the trace
 * as it stands then.
 */
#include "support/pkcs11/CardTraceCapture.h"

#include <sstream>

CardTraceCapture::CardTraceCapture() : holder("Test::cardTrace"), protocol(&buffer, false, true)
{
    cwlThreadListeners()->add(&protocol);
}

CardTraceCapture::~CardTraceCapture()
{
    // Runs before the members are destroyed, so the list never holds a dead protocol.
    cwlThreadListeners()->remove(&protocol);
}

std::string CardTraceCapture::text() const
{
    // The protocol's length sets the end, not a NUL byte.
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(protocol.length()));
}

std::vector<std::string> CardTraceCapture::lines() const
{
    std::vector<std::string> out;
    std::istringstream in(text());
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

int CardTraceCapture::count(const std::string& wanted) const
{
    int n = 0;
    for (const std::string& line : lines())
        if (line == wanted)
            ++n;
    return n;
}

bool CardTraceCapture::contains(const std::string& part) const
{
    return text().find(part) != std::string::npos;
}
