/* A CT-API library as the loader tests need it: CT_init, CT_data and CT_close (each answers
   "not supported"), and, in the builds whose CMakeLists.txt says so, dependencies named by path,
   an auxiliary filter, a dependency with a RUNPATH of its own; or a CT_init that is no function
   (PALVORIN_CT_INIT_DATA: a data object; PALVORIN_CT_INIT_TLS: a thread-local variable). */
enum { OK = 0, ERR_INVALID = -1 };

#if defined(PALVORIN_CT_INIT_DATA)
signed char CT_init[16] = {1};
#elif defined(PALVORIN_CT_INIT_TLS)
__thread signed char CT_init[16] = {1};
#else
signed char CT_init(unsigned short ctn, unsigned short pn)
{
    (void)ctn;
    (void)pn;
    return ERR_INVALID;
}
#endif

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
