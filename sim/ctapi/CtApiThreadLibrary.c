/* A CT-API library whose initialisation starts a thread that runs in the library's own code for
   half a second after the load, as a vendor's driver may start its worker: whoever unloads it
   right after loading it pulls that code from under the thread. The CT-API functions answer
   nothing of interest. */
#include <pthread.h>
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

signed char CT_init(unsigned short ctn, unsigned short pn)
{
    (void)ctn;
    (void)pn;
    return 0;
}

signed char CT_data(unsigned short ctn, unsigned char* dad, unsigned char* sad, unsigned short lenc,
                    const unsigned char* command, unsigned short* lenr, unsigned char* response)
{
    (void)ctn;
    (void)dad;
    (void)sad;
    (void)lenc;
    (void)command;
    (void)lenr;
    (void)response;
    return -1;
}

signed char CT_close(unsigned short ctn)
{
    (void)ctn;
    return 0;
}
