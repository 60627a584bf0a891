// Waiting for a reader's card through pcsc-lite's own SCardGetStatusChange (the program's binding
// does not call it). A source file of its own: pcsc-lite's DWORD is not the program's.
#pragma once

#include <chrono>
#include <string>

// Polls until the reader shows a card (present true) or shows none, at most `limit`.
bool waitForCard(const std::string& reader, bool present, std::chrono::milliseconds limit);
