/*
 * Turns byte buffers into hex text and printf arguments into strings; neither function keeps
 * state.
 */
#include "cardservice/CardTestLogicText.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string hexWithBlanks(const ByteBuffer& bytes)
{
    std::string text = bytes2hexString(bytes);
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string formatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // vsnprintf uses up its argument list, so the measuring call gets a copy and args stays fresh
    // for the writing call.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return text;
}
