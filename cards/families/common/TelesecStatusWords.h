// The English status-word texts of the TCOS 2 cards, which the SECCOS cards share: each text
// begins with a blank and ends with a line feed ("\n"). The getSwText rule of every family
// holds (StatusWordTexts.h): an answer below two bytes gives "response.size () < 2" and false;
// a status word the table does not know gives an empty text and false, with no fallback to the
// ISO layer's texts.
//
//     bool CardSeccosModifyAble::getSwText(const ByteBuffer& response, UniString& text)
//     {
//         return telesecSwText(response, text);
//     }
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/UniString.h"

bool telesecSwText(const ByteBuffer& response, UniString& text);
