// The font-substitution session API that the plug-in's user interface uses
// to show and edit the substitution table: open a session on a driver
// devmode, read the lists and the choices, change single choices or restore
// the defaults, and close the session storing or discarding the changes.
// The session lives in the devmode's run-time fields; every function
// answers one of the FSR_* codes.
#pragma once

#include "records/devmode.h"
#include "vnplat/types.h"

enum : DWORD {
    FSR_OK = 0,
    FSR_BAD_REQUEST = 1,
    FSR_NO_DEVICE_COUNT = 2,
    FSR_NO_HOST_COUNT = 3,
    FSR_NO_COUNTS = 4,
    FSR_NO_NAMES = 5,
    FSR_NO_MAP = 6,
    FSR_NOT_OPEN = 9,
    FSR_ALREADY_OPEN = 10,
    FSR_BAD_CLOSE_MODE = 11,
    FSR_BAD_DEVICE_FACE = 12,
    FSR_BAD_HOST_FACE = 13,
    FSR_BAD_DEVMODE = 14,
    FSR_TRUETYPE = 15,
    FSR_STORE_FAILED = 16,  // a store was refused; what was stored before stays
};

// List requests of DDIGetSubstitutionFontList.
enum : WORD {
    FSL_HOST_COUNT = 1,
    FSL_DEVICE_COUNT = 2,
    FSL_COUNTS = 3,
    FSL_HOST_NAMES = 4,
    FSL_DEVICE_NAMES = 8,
    FSL_MAP = 16,
    FSL_ALL = 28,
};

// Close modes.
enum : DWORD { FSC_STORE = 0, FSC_DISCARD = 1 };

VN_EXPORT DWORD DDIOpenFontSubstitutions(DRIVERDEVMODE* dm);
VN_EXPORT DWORD DDICloseFontSubstitutions(DRIVERDEVMODE* dm, DWORD mode);
// host: the TrueType family; out: 32 characters (terminated when shorter).
VN_EXPORT DWORD DDIGetSubstitutionFont(DRIVERDEVMODE* dm, LPCWSTR host, LPWSTR out);
// device: a device family of the session, or NULL for TrueType.
VN_EXPORT DWORD DDISetSubstitutionFont(DRIVERDEVMODE* dm, LPCWSTR host, LPCWSTR device);
// Names are 32-character slots; the substitution array one LONG a host
// family.
VN_EXPORT DWORD DDIGetSubstitutionFontList(DRIVERDEVMODE* dm, WORD request, LPWSTR deviceNames, SHORT* deviceCount,
                                           LPWSTR hostNames, SHORT* hostCount, LONG* map);
VN_EXPORT DWORD DDISetDefaultFontSubstitution(DRIVERDEVMODE* dm);
