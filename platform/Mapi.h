// Simple MAPI in the Win32 shape, over the desktop's mail hand-off. "MAPI32.DLL" is a library
// inside the program: its MAPISendMail hands the message to xdg-email through the launcher
// (platform/Launcher.h), so PALVORIN_LAUNCH_XDG_EMAIL names another program in tests.
//
//     const platform::MapiLibrary* mapi = platform::loadMapiLibrary("MAPI32.DLL");
//     if (!mapi) ... no mail program: as a library that does not load ...
//     auto logon = reinterpret_cast<LPMAPILOGON>(platform::mapiProcAddress(mapi, "MAPILogon"));
//
// The hand-off: xdg-email --utf8 [--cc A] [--bcc A] [--subject S] [--body B] [--attach F] TO...
// Every value is its own argument and no shell is involved, so no text of the message can
// change what is run. xdg-email cannot name an attachment, so each file is copied under its
// display name (lpszFileName, its last path element; the file's own name without one) into the
// folder of copies handed to another program (platform/TemporaryFiles.h) and the copy is
// attached. The file is read through the checked open (platform/ProgramFolder.h); a path
// "/proc/self/fd/<n>" names one of the process's open files (opened for reading), which is read
// from its start as it is, never opened again (it then needs a display name). The copies stay
// when the program ends, for a mail program that still reads them: a later start removes those
// older than a day. An address loses its "SMTP:" prefix;
// a recipient without address goes by its name. MAPISendMail waits for the program to end:
// exit status 0 is SUCCESS_SUCCESS, anything else MAPI_E_FAILURE. MAPILogon always gives a new
// session; sessions hold nothing. Any thread.
#pragma once

#include "platform/Win32Types.h"

#include <cstdint>
#include <string>

using ULONG_PTR = std::uintptr_t;
using FLAGS = ULONG;
using LHANDLE = std::uintptr_t;
using LPLHANDLE = LHANDLE*;

// Result codes.
#define SUCCESS_SUCCESS 0u
#define MAPI_USER_ABORT 1u
#define MAPI_E_USER_ABORT MAPI_USER_ABORT
#define MAPI_E_FAILURE 2u
#define MAPI_E_LOGON_FAILURE 3u
#define MAPI_E_LOGIN_FAILURE MAPI_E_LOGON_FAILURE
#define MAPI_E_DISK_FULL 4u
#define MAPI_E_INSUFFICIENT_MEMORY 5u
#define MAPI_E_ACCESS_DENIED 6u
#define MAPI_E_TOO_MANY_SESSIONS 8u
#define MAPI_E_TOO_MANY_FILES 9u
#define MAPI_E_TOO_MANY_RECIPIENTS 10u
#define MAPI_E_ATTACHMENT_NOT_FOUND 11u
#define MAPI_E_ATTACHMENT_OPEN_FAILURE 12u
#define MAPI_E_ATTACHMENT_WRITE_FAILURE 13u
#define MAPI_E_UNKNOWN_RECIPIENT 14u
#define MAPI_E_BAD_RECIPTYPE 15u
#define MAPI_E_NO_MESSAGES 16u
#define MAPI_E_INVALID_MESSAGE 17u
#define MAPI_E_TEXT_TOO_LARGE 18u
#define MAPI_E_INVALID_SESSION 19u
#define MAPI_E_TYPE_NOT_SUPPORTED 20u
#define MAPI_E_AMBIGUOUS_RECIPIENT 21u
#define MAPI_E_MESSAGE_IN_USE 22u
#define MAPI_E_NETWORK_FAILURE 23u
#define MAPI_E_INVALID_EDITFIELDS 24u
#define MAPI_E_INVALID_RECIPS 25u
#define MAPI_E_NOT_SUPPORTED 26u

// Recipient classes.
#define MAPI_ORIG 0u
#define MAPI_TO 1u
#define MAPI_CC 2u
#define MAPI_BCC 3u

// Flags.
#define MAPI_LOGON_UI 0x00000001u
#define MAPI_NEW_SESSION 0x00000002u
#define MAPI_DIALOG 0x00000008u

struct MapiRecipDesc {
    ULONG ulReserved = 0;
    ULONG ulRecipClass = 0;
    LPSTR lpszName = nullptr;
    LPSTR lpszAddress = nullptr;
    ULONG ulEIDSize = 0;
    LPVOID lpEntryID = nullptr;
};
using lpMapiRecipDesc = MapiRecipDesc*;

struct MapiFileDesc {
    ULONG ulReserved = 0;
    ULONG flFlags = 0;
    ULONG nPosition = 0;
    LPSTR lpszPathName = nullptr;
    LPSTR lpszFileName = nullptr;
    LPVOID lpFileType = nullptr;
};
using lpMapiFileDesc = MapiFileDesc*;

struct MapiMessage {
    ULONG ulReserved = 0;
    LPSTR lpszSubject = nullptr;
    LPSTR lpszNoteText = nullptr;
    LPSTR lpszMessageType = nullptr;
    LPSTR lpszDateReceived = nullptr;
    LPSTR lpszConversationID = nullptr;
    FLAGS flFlags = 0;
    lpMapiRecipDesc lpOriginator = nullptr;
    ULONG nRecipCount = 0;
    lpMapiRecipDesc lpRecips = nullptr;
    ULONG nFileCount = 0;
    lpMapiFileDesc lpFiles = nullptr;
};
using lpMapiMessage = MapiMessage*;

using LPMAPILOGON = ULONG (*)(ULONG_PTR uiParam, LPSTR profileName, LPSTR password, FLAGS flags, ULONG reserved,
                              LPLHANDLE session);
using LPMAPISENDMAIL = ULONG (*)(LHANDLE session, ULONG_PTR uiParam, lpMapiMessage message, FLAGS flags,
                                 ULONG reserved);
using LPMAPILOGOFF = ULONG (*)(LHANDLE session, ULONG_PTR uiParam, FLAGS flags, ULONG reserved);

// The stand-in's entry points.
ULONG MAPILogon(ULONG_PTR uiParam, LPSTR profileName, LPSTR password, FLAGS flags, ULONG reserved, LPLHANDLE session);
ULONG MAPISendMail(LHANDLE session, ULONG_PTR uiParam, lpMapiMessage message, FLAGS flags, ULONG reserved);
ULONG MAPILogoff(LHANDLE session, ULONG_PTR uiParam, FLAGS flags, ULONG reserved);

namespace platform {

// A Simple MAPI library: its entry points, null where it has none.
struct MapiLibrary {
    LPMAPILOGON logon = nullptr;
    LPMAPISENDMAIL sendMail = nullptr;
    LPMAPILOGOFF logoff = nullptr;
};

// The library a name stands for: "MAPI32.DLL" (any letter case) is the stand-in, present only
// while there is a mail program (see mailProgram); null otherwise. Never unloaded.
const MapiLibrary* loadMapiLibrary(const std::string& name);
// "MAPILogon", "MAPISendMail" or "MAPILogoff" of the library; null for any other name or one
// the library lacks.
FARPROC mapiProcAddress(const MapiLibrary* library, const char* name);

// The program the hand-off runs: the one PALVORIN_LAUNCH_XDG_EMAIL names, else xdg-email from
// PATH, when it is an executable file; empty when there is none.
std::string mailProgram();

// Tests: loadMapiLibrary("MAPI32.DLL") gives this library instead (null: the stand-in again).
void setMapiLibraryForTests(const MapiLibrary* library);

} // namespace platform
