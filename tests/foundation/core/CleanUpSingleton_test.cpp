#include "foundation/core/CleanUpSingleton.h"

#include "foundation/core/ProductName.h"
#include "foundation/files/File.h"
#include "foundation/threads/GuiProgressIfc.h"

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> released;

// A process-wide instance in the usual shape: created on first use, registered by its
// constructor, deleted by release().
template <int N>
class Single : public CleanUpSingleton {
public:
    static Single* get()
    {
        if (instance == nullptr)
            instance = new Single;
        return instance;
    }
    static bool exists() { return instance != nullptr; }
    void release() override
    {
        released.push_back("S" + std::to_string(N));
        delete instance;
        instance = nullptr;
    }

private:
    static Single* instance;
};
template <int N>
Single<N>* Single<N>::instance = nullptr;

// A singleton whose release brings up another one, which registers during the pass.
class Spawner : public CleanUpSingleton {
public:
    static Spawner* instance;
    void release() override
    {
        released.push_back("spawner");
        Single<9>::get();
        delete instance;
        instance = nullptr;
    }
};
Spawner* Spawner::instance = nullptr;

class CleanUpSingletonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CleanUpSingleton::cleanUpAll();
        released.clear();
    }
    void TearDown() override { CleanUpSingleton::cleanUpAll(); }
};

} // namespace

TEST_F(CleanUpSingletonTest, ReleasesInRegistrationOrderOnce)
{
    Single<2>::get();
    Single<1>::get();
    Single<3>::get();
    EXPECT_EQ(CleanUpSingleton::registeredCount(), 3);

    CleanUpSingleton::cleanUpAll();
    EXPECT_EQ(released, (std::vector<std::string>{"S2", "S1", "S3"}));
    EXPECT_FALSE(Single<1>::exists());
    EXPECT_EQ(CleanUpSingleton::registeredCount(), 0);

    CleanUpSingleton::cleanUpAll();  // nothing left to release
    EXPECT_EQ(released.size(), 3u);
}

TEST_F(CleanUpSingletonTest, SingletonRegisteredDuringThePassIsReleasedToo)
{
    Single<1>::get();
    Spawner::instance = new Spawner;
    Single<2>::get();
    CleanUpSingleton::cleanUpAll();
    EXPECT_EQ(released, (std::vector<std::string>{"S1", "spawner", "S2", "S9"}));
    EXPECT_FALSE(Single<9>::exists());
}

TEST_F(CleanUpSingletonTest, RegistrationAfterCleanUpStartsANewRegistry)
{
    Single<1>::get();
    CleanUpSingleton::cleanUpAll();
    Single<1>::get();
    EXPECT_EQ(CleanUpSingleton::registeredCount(), 1);
    CleanUpSingleton::cleanUpAll();
    EXPECT_EQ(released, (std::vector<std::string>{"S1", "S1"}));
}

TEST_F(CleanUpSingletonTest, SingletonDeletedEarlyIsNotReleasedAgain)
{
    Single<1>::get();
    Single<2>::get()->release();  // gone before the exit pass
    released.clear();
    CleanUpSingleton::cleanUpAll();
    EXPECT_EQ(released, (std::vector<std::string>{"S1"}));
}

TEST(CleanUpSingletonGuard, GuardReleasesWhatIsLeftAtExit)
{
    EXPECT_EXIT(
        {
            CleanUpSingleton::getGuard();
            Single<4>::get();
            // Exit normally: the guard's destructor must release it, which prints.
            struct Reporter : CleanUpSingleton {
                void release() override
                {
                    fprintf(stderr, "released at exit\n");
                    delete this;
                }
            };
            new Reporter;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "released at exit");
    EXPECT_EQ(&CleanUpSingleton::getGuard(), &CleanUpSingleton::getGuard());
}

// --- Several threads at once ----------------------------------------------------------

namespace {

// Runs body(i) on `threads` threads that start together.
void onThreadsAtOnce(int threads, const std::function<void(int)>& body)
{
    std::barrier start(threads);
    std::vector<std::thread> all;
    for (int i = 0; i < threads; ++i)
        all.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i);
        });
    for (std::thread& t : all)
        t.join();
}

} // namespace

// Without the registry's lock, registrations from several threads lose entries or corrupt
// the list (AddressSanitizer reports it).
TEST(CleanUpSingletonThreads, ConcurrentRegistrationsAreAllKept)
{
    CleanUpSingleton::cleanUpAll();
    struct Plain : CleanUpSingleton {
        void release() override { delete this; }
    };
    constexpr int threads = 8, each = 200;
    onThreadsAtOnce(threads, [](int) {
        for (int i = 0; i < each; ++i)
            new Plain;
    });
    EXPECT_EQ(CleanUpSingleton::registeredCount(), threads * each);
    CleanUpSingleton::cleanUpAll();
    EXPECT_EQ(CleanUpSingleton::registeredCount(), 0);
}

// The program's singletons taken first by several threads at once: one instance each, one
// registration each (a second instance would also leak, which LeakSanitizer reports).
TEST(CleanUpSingletonThreads, SingletonsTakenFirstAtOnceAreMadeOnce)
{
    for (int round = 0; round < 50; ++round) {
        CleanUpSingleton::cleanUpAll();
        constexpr int threads = 6;
        std::vector<const void*> seen(3 * threads);
        onThreadsAtOnce(threads, [&](int i) {
            seen[3 * i] = ProductName::getInstance();
            seen[3 * i + 1] = RenameFileConstraints::getInstance();
            seen[3 * i + 2] = GuiProgressHandler::getInstance();
        });
        for (int i = 1; i < threads; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(seen[3 * i + k], seen[k]) << "round " << round << ", singleton " << k;
        ASSERT_EQ(CleanUpSingleton::registeredCount(), 3) << "round " << round;
    }
    CleanUpSingleton::cleanUpAll();
}
