#include "foundation/core/CleanUpSingleton.h"

#include <gtest/gtest.h>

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
