/* A reader library as vendor middleware is installed: in a folder of its own, with its
   dependency (OriginDependency.c) found through its RUNPATH ("$ORIGIN" beside it, "$ORIGIN/deps",
   or a relative folder, one build each). It offers the CT-API functions and the PKCS#11 entry
   points a module needs to be taken (every one answers "not supported" but C_Initialize,
   C_Finalize, C_GetInfo, C_GetSlotList with no slot), and tells the file it was loaded from as
   the loader knows it (dladdr on its own code). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

int palvorin_origin_dependency(void);

int palvorin_origin_answer(void)
{
    return palvorin_origin_dependency() * 6;
}

const char* palvorin_origin_self_path(void)
{
    Dl_info info;
    memset(&info, 0, sizeof info);
    if (dladdr((void*)&palvorin_origin_answer, &info) == 0 || info.dli_fname == 0)
        return "";
    return info.dli_fname;
}

enum { OK = 0, ERR_INVALID = -1 };

signed char CT_init(unsigned short ctn, unsigned short pn)
{
    (void)ctn;
    (void)pn;
    return ERR_INVALID;
}

signed char CT_data(unsigned short ctn, unsigned char* dad, unsigned char* sad, unsigned short lenc,
                    const unsigned char* command, unsigned short* lenr, unsigned char* response)
{
    (void)ctn, (void)dad, (void)sad, (void)lenc, (void)command, (void)lenr, (void)response;
    return ERR_INVALID;
}

signed char CT_close(unsigned short ctn)
{
    (void)ctn;
    return OK;
}

enum { CKR_OK = 0, CKR_FUNCTION_NOT_SUPPORTED = 0x54 };

unsigned long C_GetFunctionList(void** list)
{
    if (list != 0)
        *list = 0;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

unsigned long C_Initialize(void* args)
{
    (void)args;
    return CKR_OK;
}

unsigned long C_Finalize(void* reserved)
{
    (void)reserved;
    return CKR_OK;
}

unsigned long C_GetInfo(void* info)
{
    if (info != 0)
        memset(info, ' ', 88);
    return CKR_OK;
}

unsigned long C_GetSlotList(unsigned char tokenPresent, unsigned long* slots, unsigned long* count)
{
    (void)tokenPresent;
    (void)slots;
    if (count != 0)
        *count = 0;
    return CKR_OK;
}

unsigned long C_GetSlotInfo(unsigned long slot, void* info)
{
    (void)slot;
    (void)info;
    return 0x3; /* CKR_SLOT_ID_INVALID */
}
