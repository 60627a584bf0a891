// PalvorinMfcGui: the main GUI object. So far it keeps the configured reader list, the
// readers a search found, the proxy record and the default-needed flag, and keeps the list and
// the proxy record in the reader configuration file:
//
//     $XDG_CONFIG_HOME/Palvorin/cardreader.ini      (folder made with mode 0700)
//     $XDG_CONFIG_HOME/Palvorin/cardreader.pwd      the proxy password, mode 0600
//
// Both files are replaced as a whole (a new file beside the old one, renamed over it), so a
// failed write leaves the old file as it was; they are made with mode 0600. A read-only
// cardreader.ini is read but never replaced. The text of cardreader.ini is ReaderConfigFile's.
// GUI thread only.
#pragma once

#include "app/ReaderConfigFile.h"
#include "foundation/core/ObjList.h"
#include "foundation/core/UniString.h"
#include "platform/Win32Types.h"
#include "readers/HWSlotParam.h"

class PalvorinMfcGui {
public:
    static constexpr const char* CONFIG_FILE_NAME = "cardreader.ini";
    static constexpr const char* PASSWORD_FILE_NAME = "cardreader.pwd";

    PalvorinMfcGui() = default;
    PalvorinMfcGui(const PalvorinMfcGui&) = delete;
    PalvorinMfcGui& operator=(const PalvorinMfcGui&) = delete;

    // The path of cardreader.ini in the program's folder of the user's application data,
    // the folder made (mode 0700) when missing. False when the folder cannot be had.
    bool getReaderConfigPath(UniString& path);
    // Writes the PC/SC and CT-API entries of the list and the proxy record. False, leaving
    // the files as they were, when a value cannot be stored, cardreader.ini is read-only, or a
    // file cannot be written.
    bool writeReaderConfig(const ObjList<HWSlotParam>& readers);
    // Fills the list from the file (emptied first) and sets the proxy record from it, the
    // password from the side file unless an older file holds it itself. True when the list
    // holds at least one entry. A missing, unreadable or malformed file gives false.
    bool readReaderConfig(ObjList<HWSlotParam>& readers);

    ObjList<HWSlotParam> configuredReaders;
    ObjList<HWSlotParam> foundReaders;
    ProxyRecord proxy;
    // Set at start-up when the file gave no reader: the first timer tick writes the default.
    BYTE defaultNeeded = 0;

private:
    bool readPasswordFile(const std::string& path);
};
