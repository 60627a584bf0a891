// The bare loops' side of the APDU benchmark: pcsc-lite called directly, in a source file of
// its own, because pcsc-lite's DWORD and LONG are not the program's (Win32Types.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class BarePcsc {
public:
    // The receive buffer: the size the PC/SC controller uses.
    static constexpr std::size_t receiveBufferSize = 3072;

    BarePcsc() = default;
    // Disconnects (leaving the card) and releases the context.
    ~BarePcsc();
    BarePcsc(const BarePcsc&) = delete;
    BarePcsc& operator=(const BarePcsc&) = delete;

    // SCardEstablishContext, user scope. False with the code's text in error.
    bool establish(std::string& error);
    // SCardConnect, exclusive, T=1 alone; false when that fails or the card does not speak T=1.
    bool connect(const std::string& reader, std::string& error);
    // SCardDisconnect, leaving the card; nothing when not connected.
    void disconnect();
    // One SCardTransmit with the T=1 PCI into the receive buffer; with bracket, between
    // SCardBeginTransaction and SCardEndTransaction (leaving the card), as the PC/SC controller
    // sends every APDU. False with the failing call and its code's text in error.
    bool transmit(const std::uint8_t* command, std::size_t length, bool bracket, std::string& error);

    const std::uint8_t* answer() const { return buffer.data(); }
    std::size_t answerLength() const { return received; }

private:
    long context = 0;  // SCARDCONTEXT
    long card = 0;     // SCARDHANDLE
    std::array<std::uint8_t, receiveBufferSize> buffer{};
    std::size_t received = 0;
};
