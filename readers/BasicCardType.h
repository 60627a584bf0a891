// Basic card types by ATR: a fixed table of 32 known ATRs, each with a mask of the bits that
// count, naming the card operating-system family (the family bits of the card id), a
// variant within the family, and a short type name for traces.
#pragma once

#include "platform/Win32Types.h"

#include <string>

class ByteBuffer;

struct BasicCardTypeRow {
    static constexpr int maxAtrLength = 33;

    // Number of ATR bytes the row describes.
    DWORD atrLength;
    // The family value of the card id (bits 24 to 27), or 0 when the row names no family.
    DWORD cardType;
    // The variant within the family (0, 1 or 2).
    DWORD subtype;
    const char* name;
    // The first atrLength bytes are used; a card's byte counts only in the bits set in mask.
    BYTE atr[maxAtrLength];
    BYTE mask[maxAtrLength];
};

constexpr int basicCardTypeCount = 32;

// The first row whose length equals the ATR's and whose masked bytes agree: name, type and
// index written, true. No row: name empty, type 0, index -1, false.
bool findBasicCardType(const ByteBuffer& atr, std::string& name, DWORD& type, int& index);
// The row for an index from 0 to 31, true; false otherwise (row left alone).
bool getBasicCardTypeRow(int index, const BasicCardTypeRow*& row);
