#include "foundation/core/RP.h"

#include <gtest/gtest.h>

namespace {

// Counts live objects so that a deletion (or a double one) shows.
struct Tracked : RPData {
    static int alive;
    int value;
    explicit Tracked(int v = 0) : value(v) { ++alive; }
    Tracked(const Tracked& o) : RPData(o), value(o.value) { ++alive; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() override { --alive; }
};
int Tracked::alive = 0;

struct Derived : Tracked {
    explicit Derived(int v) : Tracked(v) {}
};

// A link of a chain that holds the next link, like the INI sections.
struct Link : RPData {
    static int alive;
    RP<Link> next;
    Link() { ++alive; }
    ~Link() override { --alive; }
};
int Link::alive = 0;

class RPTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tracked::alive = 0;
        Link::alive = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(Tracked::alive, 0) << "leaked or lost objects";
        EXPECT_EQ(Link::alive, 0);
    }
};

} // namespace

TEST_F(RPTest, LastHolderDeletesTheObject)
{
    Tracked* raw = new Tracked(1);
    EXPECT_EQ(raw->getRefCount(), 0);
    {
        RP<Tracked> a(raw);
        EXPECT_EQ(raw->getRefCount(), 1);
        EXPECT_TRUE(raw->isSingleReference());
        {
            RP<Tracked> b = a;
            EXPECT_EQ(raw->getRefCount(), 2);
            EXPECT_FALSE(raw->isSingleReference());
            EXPECT_EQ(b->value, 1);
            EXPECT_EQ(&*b, raw);
        }
        EXPECT_EQ(raw->getRefCount(), 1);
        EXPECT_EQ(Tracked::alive, 1);
    }
    EXPECT_EQ(Tracked::alive, 0);

    RP<Tracked> none;
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(none);
    RP<Tracked> fromNull(nullptr);
    EXPECT_EQ(fromNull, nullptr);
}

TEST_F(RPTest, AssignmentReleasesOldAndTakesNew)
{
    RP<Tracked> a = new Tracked(1);
    Tracked* first = a.get();
    a = a.get();  // the pointer already held, at count 1: nothing happens
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(first->getRefCount(), 1);

    RP<Tracked>& self = a;
    a = self;
    EXPECT_EQ(first->getRefCount(), 1);

    RP<Tracked> b = new Tracked(2);
    RP<Tracked> c = a;
    a = b;  // first keeps c; the second object gains a
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(b->getRefCount(), 2);
    c = nullptr;  // the last holder of the first object
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(a, b);

    a = new Tracked(3);
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(Tracked::alive, 2);
}

TEST_F(RPTest, StepAlongAChainKeepsTheNextLinkAlive)
{
    RP<Link> head = new Link;
    head->next = new Link;
    head->next->next = new Link;
    EXPECT_EQ(Link::alive, 3);

    // The next link is held only by the link being released.
    RP<Link> cur = head;
    head = nullptr;
    int steps = 0;
    while (cur) {
        cur = cur->next.get();
        ++steps;
    }
    EXPECT_EQ(steps, 3);
}

TEST_F(RPTest, CopiesOfRecordsStartUnheldAndSharedMembersCount)
{
    RP<Tracked> held = new Tracked(5);
    Tracked copy(*held);  // a copy never copies the count
    EXPECT_EQ(copy.getRefCount(), 0);
    Tracked assigned(9);
    assigned = *held;
    EXPECT_EQ(assigned.getRefCount(), 0);
    EXPECT_EQ(held->getRefCount(), 1);
    EXPECT_EQ(assigned.value, 5);

    RP<Tracked> base = RP<Derived>(new Derived(7));
    EXPECT_EQ(base->value, 7);
    EXPECT_EQ(base->getRefCount(), 1);
}

TEST_F(RPTest, ManualCountingSides)
{
    Tracked* t = new Tracked(1);
    t->addRef();
    t->addRef();
    t->detachRef();  // lowers without deleting
    EXPECT_EQ(t->getRefCount(), 1);
    EXPECT_EQ(Tracked::alive, 1);
    t->releaseRef();  // count 1: deleted
    EXPECT_EQ(Tracked::alive, 0);
}
