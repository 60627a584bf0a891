// ESignAppIds: the applications and files of a Micardo 3 health-professional card, the constant
// record the family's module table is built from. It names the card object it serves.
//
//   D2 76 00 00 40 02                  the first application
//   D2 76 00 00 66 01                  the signature application: C0 00 (signature certificate)
//   A0 00 00 01 67 "ESIGN"             the eSign application: C5 00 (authentication
//                                      certificate), C2 00 (encryption certificate)
//   2F 01, 2F 00, 2F 02, 2F 03, 2F 04  files of the MF (2F 02: the card's serial number)
//   D0 01, D0 04                       further files
//   C0 00, C0 01, C0 02, C0 03         the signature certificates
#pragma once

#include "cards/model/AllCards.h"
#include "platform/Win32Types.h"

class OrgaMicardo3XModifyAble;

struct ESignAppIds {
    BYTE firstApplication[6] = {0xD2, 0x76, 0x00, 0x00, 0x40, 0x02};
    BYTE signatureApplication[6] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};
    BYTE eSignApplication[10] = {0xA0, 0x00, 0x00, 0x01, 0x67, 'E', 'S', 'I', 'G', 'N'};
    CardFileId files[5] = {{0x2F, 0x01}, {0x2F, 0x00}, {0x2F, 0x02}, {0x2F, 0x03}, {0x2F, 0x04}};
    CardFileId fileD001 = {0xD0, 0x01};
    CardFileId certificateFiles[4] = {{0xC0, 0x00}, {0xC0, 0x01}, {0xC0, 0x02}, {0xC0, 0x03}};
    CardFileId authenticationCertificate = {0xC5, 0x00};
    CardFileId encryptionCertificate = {0xC2, 0x00};
    CardFileId fileD004 = {0xD0, 0x04};
    // The card object that built the record (not owned).
    const OrgaMicardo3XModifyAble* card = nullptr;
};
