/* A CT-API library whose initialisation starts a thread that runs in the library's own code for
   half a second after the load, as a vendor's driver may start its worker: whoever unloads it
   right after loading it pulls that code from under the thread.

   Its one terminal sits on port 1: CT_init opens it there and refuses every other port
   (ERR_INVALID), so the same library serves as a reader that works and as one whose CT_init
   fails. The terminal answers the commands a reader slot sends when it opens (resets, its name
   "Palvorin Thread CT", one card slot without key pad or display, the interface) and holds no
   card; nothing reaches a card. */
#include <pthread.h>
#include <string.h>
#include <time.h>

static volatile int ticks;

static void* tick(void* unused)
{
    (void)unused;
    for (int i = 0; i < 50; ++i) {
        const struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, 0);
        ++ticks;
    }
    return 0;
}

__attribute__((constructor)) static void startTicking(void)
{
    pthread_t thread;
    if (pthread_create(&thread, 0, tick, 0) == 0)
        pthread_detach(thread);
}

enum { OK = 0, ERR_INVALID = -1, TERMINAL = 1, HOST = 2 };

static int open_terminal;

signed char CT_init(unsigned short ctn, unsigned short pn)
{
    (void)ctn;
    if (pn != 1)
        return ERR_INVALID;
    open_terminal = 1;
    return OK;
}

static int answer(unsigned char* response, unsigned short* lenr, const unsigned char* bytes, unsigned short n)
{
    if (*lenr < n)
        return ERR_INVALID;
    memcpy(response, bytes, n);
    *lenr = n;
    return OK;
}

signed char CT_data(unsigned short ctn, unsigned char* dad, unsigned char* sad, unsigned short lenc,
                    const unsigned char* command, unsigned short* lenr, unsigned char* response)
{
    static const unsigned char done[] = {0x90, 0x00};
    static const unsigned char name[] = {'P', 'a', 'l', 'v', 'o', 'r', 'i', 'n', ' ', 'T', 'h',
                                         'r', 'e', 'a', 'd', ' ', 'C', 'T', 0x90, 0x00};
    static const unsigned char units[] = {0x81, 0x01, 0x01, 0x90, 0x00};
    static const unsigned char noCard[] = {0x80, 0x01, 0x00, 0x90, 0x00};
    (void)ctn;
    if (!open_terminal || *dad != TERMINAL || lenc < 4 || command == 0 || lenr == 0 || response == 0)
        return ERR_INVALID;
    *sad = TERMINAL;
    *dad = HOST;
    if (command[0] == 0x20 && command[1] == 0x13 && command[3] == 0x46)
        return answer(response, lenr, name, sizeof name);
    if (command[0] == 0x20 && command[1] == 0x13 && command[3] == 0x81)
        return answer(response, lenr, units, sizeof units);
    if (command[0] == 0x20 && command[1] == 0x13 && command[3] == 0x80)
        return answer(response, lenr, noCard, sizeof noCard);
    return answer(response, lenr, done, sizeof done);
}

signed char CT_close(unsigned short ctn)
{
    (void)ctn;
    open_terminal = 0;
    return OK;
}
