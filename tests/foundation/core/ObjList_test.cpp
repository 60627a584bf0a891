/*
 * Checks that ObjList owns the pointers it is given and keeps their order through inserting,
 * removing, resizing, copying and growing. Item counts live objects and assignments, so a test can
 * tell a new element from a reused one, and the fixture checks after each test that none is left.
 * A long random run compares the list with a std::vector, and reference-counted elements show what
 * copying does to shared objects. Indexes outside the list end the process, so those tests run in
 * a child and read the report it leaves.
 */
#include "foundation/core/ObjList.h"

#include "foundation/core/RP.h"

#include "support/EnvOverride.h"
#include "support/ErrorText.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An element that counts live objects and assignments.
struct Item {
    static int alive;
    static int assignments;
    int value;
    // The default of -1 marks elements that setSize creates itself, so they stand out in the
    // expected values.
    Item(int v = -1) : value(v) { ++alive; }
    Item(const Item& o) : value(o.value) { ++alive; }
    // Counts assignments but not copy constructions; that difference shows whether a list copy
    // reused its elements or made new ones.
    Item& operator=(const Item& o)
    {
        value = o.value;
        ++assignments;
        return *this;
    }
    ~Item() { --alive; }
};
int Item::alive = 0;
int Item::assignments = 0;

struct Attribute : RPData {
    int id;
    explicit Attribute(int i) : id(i) {}
};

// Flattens the list for comparison. A null element becomes -99, so that it can be told from a
// default Item, which gives -1.
std::vector<int> values(const ObjList<Item>& list)
{
    std::vector<int> v;
    for (Item* p : list)
        v.push_back(p ? p->value : -99);
    return v;
}

// The caller owns the returned list, and the list owns its items; deleting the list deletes them
// too.
ObjList<Item>* makeList(std::initializer_list<int> vals)
{
    auto* list = new ObjList<Item>;
    for (int v : vals)
        list->add(new Item(v));
    return list;
}

class ObjListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Item::alive = 0;
        Item::assignments = 0;
    }
    // Runs after the test body's locals are destroyed, so the lists are gone by now. A positive
    // count means a leak, a negative one a double deletion.
    void TearDown() override { EXPECT_EQ(Item::alive, 0) << "leaked or double-deleted elements"; }
};

} // namespace

TEST_F(ObjListTest, AddInsertAndAccess)
{
    ObjList<Item> list;
    EXPECT_TRUE(list.isEmpty());
    list.add(new Item(1));
    list.add(nullptr);  // ignored
    list.add(new Item(3));
    EXPECT_EQ(list.count(), 2);

    // From 1, 3 the inserts give 1, 2, 3, then 1, 2, 3, 4, then 0, 1, 2, 3, 4: an insert goes
    // before the element now at that index.
    EXPECT_TRUE(list.insert(1, new Item(2)));
    EXPECT_TRUE(list.insert(3, new Item(4)));  // insert(count) appends
    EXPECT_TRUE(list.insert(0, new Item(0)));
    // A refused insert does not take ownership, so the caller still has to delete the object.
    Item* stray = new Item(9);
    EXPECT_FALSE(list.insert(6, stray));  // count + 1
    EXPECT_FALSE(list.insert(-1, stray));
    delete stray;
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list.at(2)->value, 2);
    EXPECT_EQ(list[4].value, 4);

    // Unlike add, which drops a null, insert counts it as an element, so code that walks a list
    // has to expect null pointers.
    EXPECT_TRUE(list.insert(1, nullptr));  // a null is stored like any other
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.at(1), nullptr);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.begin(), list.end());
}

TEST_F(ObjListTest, RemoveAndSwap)
{
    std::unique_ptr<ObjList<Item>> list(makeList({0, 1, 2, 3}));
    list->removeAt(1);
    EXPECT_EQ(values(*list), (std::vector<int>{0, 2, 3}));
    list->removeAt(3);   // outside: nothing
    list->removeAt(-1);  // outside: nothing
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(Item::alive, 3);

    EXPECT_TRUE(list->swapItems(0, 2));
    EXPECT_EQ(values(*list), (std::vector<int>{3, 2, 0}));
    // Swapping an element with itself is refused just like an index outside the list, so false
    // does not always mean a bad index.
    EXPECT_FALSE(list->swapItems(1, 1));
    EXPECT_FALSE(list->swapItems(0, 3));
    EXPECT_FALSE(list->swapItems(-1, 0));

    std::unique_ptr<ObjList<Item>> one(makeList({7}));
    one->removeAt(0);  // the last element: the list is cleared, the element deleted
    EXPECT_EQ(one->count(), 0);
    EXPECT_EQ(Item::alive, 3);
}

// The array grows by doubling; a long mixed run of appends, inserts, removals, resizes and
// copies across many capacities keeps exactly the order a plain vector keeps.
TEST_F(ObjListTest, LongMixedRunKeepsTheOrder)
{
    ObjList<Item> list;
    std::vector<int> model;
    // The fixed seed gives the same sequence on every run, so a failing step can be reproduced.
    std::mt19937 random(61);
    for (int step = 0; step < 3000; ++step) {
        const int count = static_cast<int>(model.size());
        switch (random() % 8) {
        case 0: case 1: case 2:
            list.add(new Item(step));
            model.push_back(step);
            break;
        case 3: case 4: {
            // One more than the count, so that appending is among the choices; it also keeps the
            // divisor above zero for an empty list.
            const int at = static_cast<int>(random() % static_cast<unsigned>(count + 1));
            ASSERT_TRUE(list.insert(at, new Item(step)));
            model.insert(model.begin() + at, step);
            break;
        }
        case 5:
            // An empty list has nothing to remove, and the modulo below would divide by zero.
            if (count > 0) {
                const int at = static_cast<int>(random() % static_cast<unsigned>(count));
                list.removeAt(at);
                model.erase(model.begin() + at);
            }
            break;
        case 6:
            // Resizes are kept rare because they cut the list to fewer than 40 elements; between
            // them additions outweigh removals and the list can grow through several capacities.
            if (step % 97 == 0) {
                const int size = static_cast<int>(random() % 40);
                list.setSize(size);
                // The model is filled with -1 to match what a default-constructed Item holds.
                model.resize(static_cast<std::size_t>(size), -1);
            }
            break;
        default:
            if (step % 101 == 0) {
                ObjList<Item> copy(list);
                // Both lists have the same count here, so this goes through the in-place
                // assignment, while the line above goes through copy construction.
                list = copy;
                EXPECT_EQ(values(copy), model);
            }
        }
        ASSERT_EQ(list.count(), static_cast<int>(model.size())) << step;
    }
    EXPECT_EQ(values(list), model);
    EXPECT_EQ(Item::alive, list.count());
}

TEST_F(ObjListTest, SetSizeKeepsFillsAndDeletes)
{
    std::unique_ptr<ObjList<Item>> list(makeList({1, 2, 3}));
    Item* first = list->at(0);
    list->setSize(5);
    EXPECT_EQ(values(*list), (std::vector<int>{1, 2, 3, -1, -1}));
    // Growing keeps the element objects themselves, so pointers callers took earlier remain valid
    // even if the array moves.
    EXPECT_EQ(list->at(0), first);
    // Shrinking deletes from the end: of five elements the last three go, which leaves two alive.
    list->setSize(2);
    EXPECT_EQ(values(*list), (std::vector<int>{1, 2}));
    EXPECT_EQ(Item::alive, 2);
    list->setSize(0);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(Item::alive, 0);
}

TEST_F(ObjListTest, CopyIntoDifferentCountMakesNewElements)
{
    std::unique_ptr<ObjList<Item>> src(makeList({1, 2, 3}));
    std::unique_ptr<ObjList<Item>> dst(makeList({8, 9}));
    *dst = *src;
    EXPECT_EQ(values(*dst), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Item::assignments, 0);
    // Three source items and three new copies; the two old elements of the target were deleted.
    EXPECT_EQ(Item::alive, 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(dst->at(i), src->at(i)) << "deep copy";

    src->at(0)->value = 100;
    EXPECT_EQ(dst->at(0)->value, 1);

    ObjList<Item> constructed(*src);
    EXPECT_EQ(values(constructed), (std::vector<int>{100, 2, 3}));

    ObjList<Item> empty;
    *dst = empty;
    EXPECT_EQ(dst->count(), 0);
    *dst = *dst;
    // Assigning an empty list to itself leaves it empty.
    EXPECT_EQ(dst->count(), 0);
}

TEST_F(ObjListTest, CopyIntoEqualCountAssignsInPlace)
{
    std::unique_ptr<ObjList<Item>> src(makeList({1, 2, 3}));
    std::unique_ptr<ObjList<Item>> dst(makeList({7, 8, 9}));
    // Remembers the element addresses, because equal values alone would not show whether the
    // objects were reused or replaced.
    std::vector<Item*> before(dst->begin(), dst->end());
    *dst = *src;
    EXPECT_EQ(values(*dst), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(std::vector<Item*>(dst->begin(), dst->end()), before) << "the element objects are reused";
    EXPECT_EQ(Item::assignments, 3);
}

TEST_F(ObjListTest, CopyingSharedElementsRaisesTheirCounts)
{
    Attribute* a1 = new Attribute(1);
    Attribute* a2 = new Attribute(2);
    ObjList<RP<Attribute>> src;
    src.add(new RP<Attribute>(a1));
    src.add(new RP<Attribute>(a2));
    {
        ObjList<RP<Attribute>> copy;
        // The new RP objects point to the same attributes, so each count goes from 1 to 2 and no
        // Attribute is copied.
        copy = src;
        EXPECT_EQ(a1->getRefCount(), 2);
        EXPECT_EQ(a2->getRefCount(), 2);
        EXPECT_EQ(copy.at(0)->get(), a1);

        // Equal counts: re-pointed only where the two differ.
        ObjList<RP<Attribute>> other;
        // This raises the first attribute to 3 before the assignment. It must still be 3
        // afterwards, while the second goes from 2 to 3 as it takes the place of the other
        // attribute.
        other.add(new RP<Attribute>(a1));
        other.add(new RP<Attribute>(new Attribute(3)));
        other = src;
        EXPECT_EQ(a1->getRefCount(), 3);
        EXPECT_EQ(a2->getRefCount(), 3);
    }
    EXPECT_EQ(a1->getRefCount(), 1);
    EXPECT_EQ(a2->getRefCount(), 1);
}

TEST_F(ObjListTest, CopyHelpers)
{
    ObjList<std::string> texts;
    texts.addCopy("one");
    EXPECT_TRUE(texts.insertCopy(0, "zero"));
    // With two elements, index 2 would still append; 3 leaves a gap and is refused.
    EXPECT_FALSE(texts.insertCopy(3, "far"));
    ASSERT_EQ(texts.count(), 2);
    EXPECT_EQ(texts[0], "zero");
    EXPECT_EQ(texts[1], "one");
}

// --- Fatal index failures -----------------------------------------------------------

namespace {

// Fatal stops leave their report files in a private directory (common application data).
class ObjListDeathTest : public ::testing::Test {
protected:
    std::string reportText() const { return errorReportFiles(scratch.path()); }

    // Declared before the override because that one takes its path from here.
    ScratchDir scratch;
    EnvOverride data{"XDG_DATA_HOME", scratch.path()};
};

} // namespace

TEST_F(ObjListDeathTest, IndexOutsideTheListIsFatal)
{
    ObjList<int> list;
    list.add(new int(1));
    list.add(new int(2));
    EXPECT_DEATH(list.at(2), "");  // at(count)
    // Read before the next deaths, so that the text checked comes from the at(2) call alone.
    std::string report = reportText();
    EXPECT_NE(report.find("errorObjList"), std::string::npos) << report;
    EXPECT_NE(report.find("ObjList::at"), std::string::npos) << report;
    EXPECT_DEATH(list.at(-1), "");  // taken as unsigned
    EXPECT_DEATH(list[5], "");
    ObjList<int> empty;
    // An empty list has no valid index, so even 0 is fatal.
    EXPECT_DEATH(empty.at(0), "");
}
