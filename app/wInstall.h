// The mail client's default profile, for the second Simple MAPI logon of the support mail.
//
//     char profile[255];
//     if (wInstall().getOfficePath(profile, sizeof profile)) ... profile holds the name ...
#pragma once

#include "platform/Win32Types.h"

class wInstall {
public:
    virtual ~wInstall() = default;

    // Reads the value "DefaultProfile" of the current user's key
    // "Software\Microsoft\Windows NT\CurrentVersion\Windows Messaging Subsystem\Profiles"
    // (the registry stand-in) into the buffer, with its terminating zero. False when the key
    // or the value is missing or does not fit.
    bool getOfficePath(char* buffer, DWORD size);
};
