// The program's process-wide objects, made at start-up.
//
// The globals of the foundation, the catalogs and the cryptography, and where they live:
//   CleanUpSingleton::getGuard()          runs cleanUpAll when the process ends
//   the message maps, DlgMsgTexts          catalogs/ManageLanguage.h, empty until a catalog loads;
//                                          namespace-scope objects, so no static initialiser
//                                          of another file may read them
//   onlineMsgMapA/B, getOnlineMsgA/B       catalogs/OnlineMsgMaps.h, always empty
//   RegulatorFingerprintList               foundation/core/RegulatorFingerprintList.h, constant
//   CwlThreadRegistry::getInstance()       foundation/threads/CwlThInvocation.h, lock made, no records
//   the temporary-name counter and lock    TempFileManager::nextNumber
//   TrustedChannelKeyA/B                   crypto/TrustedChannelKeys.h, empty, wiped at clean-up
//   ProductName, RenameFileConstraints,    foundation/core/ProductName.h, foundation/files/File.h,
//   GuiProgressHandler                     foundation/threads/GuiProgressIfc.h; registered for
//                                          clean-up in this order, after the keys
//   the OID names of ASN.1 dumps           asn1/ASN1Object.h setDumpOidNames, pointed at the
//                                          catalog's OidNameMap
//
// Before any of them, core dumps are turned off for the process (platform/SecretMemory.h:
// PR_SET_DUMPABLE 0, RLIMIT_CORE 0): it holds PINs and keys, and its fatal stop aborts.
//
// The others are made on first use or are constant data, so they do not depend on the order
// in which translation units are initialised. initProgramGlobals constructs those that are
// made on first use, in this order, on the calling thread, and connects the libraries that
// do not know each other (the ASN.1 dumps read the catalog's OID names). The application
// calls it first thing in main, before any worker thread exists; calling it again changes
// nothing.
#pragma once

void initProgramGlobals();
