// The ASN.1 value tree: building with the factory, length consolidation, writing, copies,
// navigation, getters, comparison and the short dump.
#include "asn1/ASN1Object.h"

#include "asn1/ASN1ObjectFactory.h"
#include "asn1/BaseException.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "foundation/store/DataStore.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Writes through the ByteVec form of getData, which refuses a node without identifier octets. A
// failure is recorded, and the caller still gets what was appended up to that point.
ByteBuffer encode(const ASN1Object& node)
{
    ByteVec out;
    EXPECT_TRUE(node.getData(out));
    return out;
}

// The node is returned by value; tests depend on the children's parent links pointing at the
// caller's node afterwards, not at the local one.
ASN1Object parsed(const char* hex)
{
    ASN1Object node;
    EXPECT_TRUE(node.parse(fromHex(hex))) << hex;
    return node;
}

// The nodes of a tree, each child checked to be linked to its parent and no node to be its own
// ancestor (a cycle fails at once instead of running on).
int countNodes(const ASN1Object& root)
{
    // An explicit stack replaces recursion, so a tree that contains itself cannot exhaust the call
    // stack. The loop stops after 1001 nodes, far more than the trees here have.
    std::vector<const ASN1Object*> stack{&root};
    int nodes = 0;
    while (!stack.empty() && nodes <= 1000) {
        const ASN1Object* node = stack.back();
        stack.pop_back();
        ++nodes;
        int depth = 0;
        // Climbs to the root. Meeting the node itself proves a cycle; the depth limit also ends a
        // climb that enters a cycle further up, one the node is not part of.
        for (const ASN1Object* p = node->parent; p; p = p->parent)
            if (p == node || ++depth > 1000) {
                ADD_FAILURE() << "the parent links run in a cycle";
                // No real count is negative, so a caller's comparison fails too.
                return -1;
            }
        for (int i = 0; i < node->childCount(); ++i) {
            EXPECT_EQ((*node)[i]->parent, node);
            stack.push_back((*node)[i]);
        }
    }
    return nodes;
}

TEST(ASN1ObjectFactory, BuildsATreeThatIsWritableAtEveryStep)
{
    ASN1ObjectFactory factory;
    ASN1Object seq;
    // With a node as first argument the factory builds into it and returns the same pointer. With
    // nullptr, as for the children below, it makes the node itself and hangs it into the parent.
    ASSERT_EQ(factory.createSequence(&seq, nullptr), &seq);
    EXPECT_TRUE(seq.parsed);
    EXPECT_EQ(hexText(encode(seq)), "30 00");

    ASN1Object* i = factory.createInteger(nullptr, &seq, 5);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->parent, &seq);
    // The parent's length octets are already up to date after the create call; no separate step is
    // needed before writing.
    EXPECT_EQ(hexText(encode(seq)), "30 03 02 01 05");

    // The tag number is combined with the given class and form bits: A0 and 4 give A4 in the
    // encoding.
    ASN1Object* tagged = factory.createConstuctedExplicipTagged(nullptr, &seq, 4, 0xA0);
    ASSERT_NE(tagged, nullptr);
    factory.createPrintableString(nullptr, tagged, "ab");
    factory.createOctetString(nullptr, &seq, fromHex("01 02"));
    ASN1Object* set = factory.createSet(nullptr, &seq);
    factory.createInteger(nullptr, set, 128);
    // The outer length is 3 for the INTEGER, 6 for the tagged string, 4 for the OCTET STRING and 5
    // for the SET, together 18 or 12 hex. With the two header octets the whole object has 20.
    EXPECT_EQ(hexText(encode(seq)), "30 12 02 01 05 A4 04 13 02 61 62 04 02 01 02 31 03 02 01 80");
    EXPECT_EQ(seq.calculateObjectCodeLength(), 20);

    ASN1Object reread;
    ASSERT_TRUE(reread.parse(encode(seq)));
    EXPECT_TRUE(reread.compareBytes(seq));
}

TEST(ASN1ObjectFactory, ParentMustBeConstructed)
{
    CTX_SCOPE("FactoryParent");
    ASN1ObjectFactory factory;
    ASN1Object number;
    factory.createInteger(&number, nullptr, 1);
    // A primitive parent is refused with nullptr and stays as it was, so callers have to check the
    // result before they use it.
    EXPECT_EQ(factory.createInteger(nullptr, &number, 2), nullptr);
    EXPECT_EQ(number.childCount(), 0);
    EXPECT_EQ(hexText(encode(number)), "02 01 01");
    EXPECT_NE(errorReport().find("parent is not constructed! couldn't add new object!!!, id_oct.size()=1"),
              std::string::npos);
}

TEST(ASN1ObjectFactory, FlagsOfTheNode)
{
    ASN1ObjectFactory factory;
    // The first constructor argument asks for the long length form at all times, the second for
    // indefinite length. Five octets would fit the short form 05; the flag makes it 81 05.
    ASN1Object alwaysLong(1, 0);
    factory.createOctetString(&alwaysLong, nullptr, fromHex("01 02 03 04 05"));
    EXPECT_EQ(hexText(encode(alwaysLong)), "04 81 05 01 02 03 04 05");

    ASN1Object indefinite(0, 1);
    factory.createSequence(&indefinite, nullptr);
    factory.createInteger(nullptr, &indefinite, 7);
    // A constructed value of indefinite length is closed by end-of-contents octets.
    EXPECT_EQ(hexText(encode(indefinite)), "30 80 02 01 07 00 00");
    ASN1Object reread;
    ASSERT_TRUE(reread.parse(encode(indefinite)));
    // The end-of-contents octets close the value when it is read back and do not count as a child.
    EXPECT_EQ(reread.childCount(), 1);
}

TEST(ASN1Object, ConsolidateGrowsLengthFromShortToLongForm)
{
    ASN1ObjectFactory factory;
    ASN1Object outer;
    factory.createSequence(&outer, nullptr);
    ASN1Object* inner = factory.createSequence(nullptr, &outer);
    ASSERT_EQ(hexText(encode(outer)), "30 02 30 00");

    // A child of 200 encoded octets: 04 81 C5 and 197 content octets.
    ASN1Object child;
    // 197 is above 127, the limit of the short form, so the length takes two octets: 1 + 2 + 197 =
    // 200.
    factory.createOctetString(&child, nullptr, ByteBuffer(std::vector<BYTE>(197, 0x11).data(), 197));
    ASSERT_EQ(child.calculateObjectCodeLength(), 200);

    // Adding to the inner node must update the lengths of all nodes above it too. Both lengths
    // pass 127 here, so both headers grow by one octet, and the outer length has to include the
    // growth of the inner header.
    ASSERT_TRUE(inner->addObject(child));
    EXPECT_EQ(hexText(inner->lengthOctets), "81 C8");
    EXPECT_EQ(inner->decodedLength, 200);
    EXPECT_EQ(inner->calculateObjectCodeLength(), 2 + 201);
    // The inner node is 1 identifier octet, 2 length octets and 200 content octets, which is 203
    // or CB hex. The outer one adds three header octets of its own, hence the 206 below.
    EXPECT_EQ(outer.decodedLength, 2 + 201);
    EXPECT_EQ(hexText(outer.lengthOctets), "81 CB");

    const ByteBuffer bytes = encode(outer);
    EXPECT_EQ(bytes.size(), 206);
    ASN1Object reread;
    ASSERT_TRUE(reread.parse(bytes));
    EXPECT_TRUE(reread.compareBytes(bytes));
    EXPECT_EQ(reread[0]->decodedLength, 200);
}

TEST(ASN1Object, InsertObject)
{
    CTX_SCOPE("InsertObject");
    ASN1Object seq = parsed("30 03 02 01 05");
    ASN1Object item = parsed("02 01 07");

    // Valid positions run from 0 to the number of children. With one child, 1 appends and 2 is
    // refused, and a refused insert leaves the encoding as it was.
    EXPECT_FALSE(seq.insertObject(item, 2));  // count + 1
    EXPECT_EQ(hexText(encode(seq)), "30 03 02 01 05");
    EXPECT_FALSE(seq.insertObject(item, -1));

    ASSERT_TRUE(seq.insertObject(item, 1));  // count: appends
    ASSERT_TRUE(seq.insertObject(item, 0));
    // The same item went in twice. That works because insertObject stores a copy: the item keeps
    // its null parent and can be inserted again.
    EXPECT_EQ(hexText(encode(seq)), "30 09 02 01 07 02 01 05 02 01 07");
    EXPECT_EQ(seq[0]->parent, &seq);
    EXPECT_NE(seq[0], &item);
    EXPECT_EQ(item.parent, nullptr);
    EXPECT_EQ(hexText(encode(item)), "02 01 07");

    ASN1Object primitive = parsed("04 01 00");
    EXPECT_FALSE(primitive.addObject(item));
    EXPECT_NE(errorReport().find("type ist nicht konstruiert"), std::string::npos);
    EXPECT_EQ(primitive.childCount(), 0);
}

// The first three children are held inside the node, more in an array: copies, assignments
// (equal and other counts), moves and inserts on either side of that limit.
TEST(ASN1Object, ChildListsAcrossTheInlineLimit)
{
    CTX_SCOPE("ChildListsAcrossTheInlineLimit");
    // Two upper-case hex digits, in the form hexText prints, so the strings can be compared
    // directly.
    const auto octet = [](int value) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", value);
        return std::string(text);
    };
    // Builds a SEQUENCE of n INTEGERs with the values 0 to n-1; n = 2 gives 30 06 02 01 00 02 01
    // 01. The single length octet 3*n is valid up to 127, far above what is used here.
    const auto sequenceOf = [&octet](int n) {
        std::string hex = "30 " + octet(3 * n);
        for (int i = 0; i < n; ++i)
            hex += " 02 01 " + octet(i);
        return hex;
    };
    // Looks at the direct children only, which is enough for these flat sequences.
    const auto linked = [](const ASN1Object& node) {
        for (int i = 0; i < node.childCount(); ++i)
            if (node[i]->parent != &node)
                return false;
        return true;
    };
    for (int n = 0; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const ASN1Object source = parsed(sequenceOf(n).c_str());
        ASN1Object copy(source);
        EXPECT_EQ(hexText(encode(copy)), sequenceOf(n));
        EXPECT_TRUE(linked(copy));
        // The target's own count selects the path: n assigns element by element, while 2 and 4
        // start from a list inside and beyond the inline limit, which has to grow, shrink or
        // change its storage.
        for (int m : {n, 2, 4}) {
            ASN1Object target = parsed(sequenceOf(m).c_str());
            target = source;
            EXPECT_EQ(hexText(encode(target)), sequenceOf(n));
            EXPECT_TRUE(linked(target));
        }
        ASN1Object moved(std::move(copy));
        EXPECT_EQ(moved.childCount(), n);
        EXPECT_TRUE(linked(moved));
        // Reading the moved-from node is intended: a move must leave it without children.
        EXPECT_EQ(copy.childCount(), 0);
        // Inserting at the front shifts all children, and the two inserts carry n = 2 and n = 3
        // across the limit of three.
        ASSERT_TRUE(moved.insertObject(parsed("05 00"), 0));
        ASSERT_TRUE(moved.insertObject(parsed("05 00"), moved.childCount()));
        EXPECT_EQ(moved.childCount(), n + 2);
        EXPECT_EQ(hexText(encode(*moved[0])), "05 00");
        EXPECT_EQ(hexText(encode(*moved[n + 1])), "05 00");
        // The former children keep their order, one place further back because of the insert at
        // the front.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(hexText(encode(*moved[i + 1])), "02 01 " + octet(i));
        EXPECT_TRUE(linked(moved));
    }
}

TEST(ASN1Object, InsertIntoIndefiniteNodeKeepsTheIndefiniteForm)
{
    ASN1Object outer = parsed("30 09 30 80 02 01 05 00 00 05 00");
    ASN1Object* inner = outer[0];
    ASSERT_TRUE(inner->addObject(parsed("02 01 07")));
    // The new child goes before the end-of-contents octets. The inner length stays 80, while the
    // definite outer length grows by the child's three octets, from 9 to 12 (0C).
    EXPECT_EQ(hexText(encode(outer)), "30 0C 30 80 02 01 05 02 01 07 00 00 05 00");
}

TEST(ASN1Object, CreateNewSubObject)
{
    ASN1Object seq = parsed("30 00");
    // The new child is linked to its parent but has no octets yet. It must be filled before the
    // tree is written: getData fails on such a child, as GetDataForms shows.
    ASN1Object* child = seq.createNewSubObject();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, &seq);
    EXPECT_EQ(seq.childCount(), 1);
    EXPECT_EQ(hexText(seq.lengthOctets), "00");

    ASN1Object number = parsed("02 01 05");
    EXPECT_EQ(number.createNewSubObject(), nullptr);
    EXPECT_EQ(number.childCount(), 0);
}

TEST(ASN1Object, GetDataForms)
{
    // The node gets length and content octets but no identifier, which is where the two forms of
    // getData differ.
    ASN1Object node;
    node.lengthOctets = fromHex("01");
    node.content.setData(fromHex("05"));

    ByteVec vec = ByteVec(fromHex("AA"));
    // The ByteVec form refuses a node without identifier octets and leaves the output alone.
    EXPECT_FALSE(node.getData(vec));
    EXPECT_EQ(hexText(vec), "AA");

    ByteBuffer buffer = fromHex("AA");
    // The ByteBuffer form writes what the node has. It appends, so the AA that was there stays in
    // front.
    EXPECT_TRUE(node.getData(buffer));
    EXPECT_EQ(hexText(buffer), "AA 01 05");

    // A child that cannot be written fails its parent; what was appended stays.
    CTX_SCOPE("GetDataForms");
    ASN1Object seq = parsed("30 00");
    seq.createNewSubObject();
    ByteVec out;
    EXPECT_FALSE(seq.getData(out));
    // The parent's header is written before its children are visited, so a failure leaves the
    // header behind. A caller must look at the return value before it uses the output.
    EXPECT_EQ(hexText(out), "30 00");
    EXPECT_NE(errorReport().find("cannot getdata at subtypes[0]"), std::string::npos);
}

TEST(ASN1Object, GetDataReadsStreamContent)
{
    ASN1Object node = parsed("04 00");
    node.content.setStream(RP<DataStore>(new DataStoreByteBuffer(fromHex("0A 0B 0C"))));
    // The length octets are written as they stand; the content comes from the store.
    EXPECT_EQ(node.contentSize(), 3u);
    ByteBuffer out;
    EXPECT_TRUE(node.getData(out));
    EXPECT_EQ(hexText(out), "04 00 0A 0B 0C");
    // The measured length is 1 + 1 + 3: it counts the store's three octets and not the 00 in the
    // length octets.
    EXPECT_EQ(node.calculateObjectCodeLength(), 5);
}

TEST(ASN1Object, BerIndefiniteValuesRoundTrip)
{
    // Both constructed values are indefinite, the primitive ones definite. The inner one takes 2 +
    // 3 + 2 = 7 octets and the outer 2 + 7 + 3 + 2 = 14, so the measured length must include both
    // end-of-contents pairs.
    const ByteBuffer bytes = fromHex("30 80 31 80 02 01 05 00 00 04 01 FF 00 00");
    ASN1Object node;
    ASSERT_TRUE(node.parse(bytes));
    EXPECT_EQ(hexText(encode(node)), hexText(bytes));
    EXPECT_EQ(node.calculateObjectCodeLength(), bytes.size());
}

TEST(ASN1Object, CopiesAreSelfContained)
{
    ASN1Object source = parsed("30 07 30 05 30 03 02 01 05");
    const std::string before = hexText(encode(source));

    // Copying a node from inside a tree gives a root of its own: the parent is null, and the links
    // below point into the copy.
    ASN1Object copy(*source[0]);
    EXPECT_EQ(copy.parent, nullptr);
    EXPECT_EQ(copy[0]->parent, &copy);
    EXPECT_EQ(copy[0]->childCount(), 1);
    EXPECT_EQ((*copy[0])[0]->parent, copy[0]);

    // Growing the copy changes neither the source nor its lengths.
    ASSERT_TRUE((*copy[0]).addObject(parsed("05 00")));
    EXPECT_EQ(hexText(encode(copy)), "30 07 30 05 02 01 05 05 00");
    EXPECT_EQ(hexText(encode(source)), before);

    ASN1Object assigned;
    assigned = source;
    EXPECT_EQ(assigned[0]->parent, &assigned);
    EXPECT_EQ(hexText(encode(assigned)), before);

    // Assigning a node its own descendant.
    assigned = *(*assigned[0])[0];
    // The source lies within the tree that the assignment replaces. Its value must be taken before
    // the old children go, otherwise it would be read after its deletion.
    EXPECT_EQ(hexText(encode(assigned)), "30 03 02 01 05");
    EXPECT_EQ(assigned[0]->parent, &assigned);

    // Element-wise assignment (equal child counts) relinks too.
    ASN1Object a = parsed("30 06 02 01 01 02 01 02");
    // The counts are equal but the shapes differ: the first child changes from an INTEGER to a
    // SEQUENCE with a child, so the links must also be right one level further down.
    ASN1Object b = parsed("30 08 30 02 05 00 02 02 01 00");
    a = b;
    EXPECT_EQ(a[0]->parent, &a);
    EXPECT_EQ((*a[0])[0]->parent, a[0]);
    EXPECT_EQ(hexText(encode(a)), hexText(encode(b)));
}

TEST(ASN1Object, ContentOutlivesTheInputAndTheTree)
{
    ByteBuffer input = fromHex("30 06 04 01 AA 04 01 BB");
    ASN1Object tree;
    ASSERT_TRUE(tree.parse(input));
    // The tree does not read the caller's bytes after the parse.
    input.fill(0x00);
    input.clear();
    EXPECT_EQ(hexText(tree[0]->contentBytes()), "AA");
    EXPECT_EQ(hexText(tree[1]->contentView()), "BB");
    // The buffer form is made once and kept.
    EXPECT_EQ(&tree[0]->contentBytes(), &tree[0]->contentBytes());

    ASN1Object kept;
    {
        // The inner scope ends the source tree before the kept node is read again.
        ASN1Object scratch = parsed("30 06 04 01 AA 04 01 BB");
        kept = *scratch[1];
        // Setting new content on a copy must not show in the node it was copied from, even if the
        // two shared their octets until then.
        ASN1Object changed(*scratch[0]);
        changed.content.setData(fromHex("CC DD"));
        EXPECT_EQ(hexText(scratch[0]->contentView()), "AA");
        EXPECT_EQ(hexText(changed.contentView()), "CC DD");
    }
    // A copy keeps its content when the tree it came from is gone.
    EXPECT_EQ(hexText(kept.contentBytes()), "BB");
    EXPECT_EQ(hexText(encode(kept)), "04 01 BB");
}

TEST(ASN1Object, MovesTakeTheTree)
{
    ASN1Object source = parsed("30 07 30 05 30 03 02 01 05");
    ASN1Object* inner = source[0];
    // Moves a node out of the middle of a tree. Its parent still holds the node, so the move can
    // take its children and octets but not the node itself.
    ASN1Object moved(std::move(*inner));
    EXPECT_EQ(hexText(encode(moved)), "30 05 30 03 02 01 05");
    EXPECT_EQ(moved.parent, nullptr);
    EXPECT_EQ(moved[0]->parent, &moved);
    // The source node stays in its tree, empty.
    EXPECT_EQ(source[0], inner);
    EXPECT_EQ(inner->parent, &source);
    EXPECT_EQ(inner->childCount(), 0);
    EXPECT_EQ(inner->identifierOctets.size(), 0);
    EXPECT_FALSE(inner->parsed);

    // Lengths still flow up the moved tree.
    ASSERT_TRUE(moved[0]->addObject(parsed("05 00")));
    // The added NULL has two octets: the inner length goes from 3 to 5 and the moved root's from 5
    // to 7, which shows that the parent links lead to the new root.
    EXPECT_EQ(hexText(encode(moved)), "30 07 30 05 02 01 05 05 00");

    // Move-assigning a node its own descendant.
    ASN1Object tree = parsed("30 07 30 05 30 03 02 01 05");
    // As with the copy above, the source is part of what the target gives up, so its value has to
    // be secured first.
    tree = std::move(*(*tree[0])[0]);
    EXPECT_EQ(hexText(encode(tree)), "30 03 02 01 05");
    EXPECT_EQ(tree[0]->parent, &tree);
}

// Assigning a tree into one of its own descendants: the descendant gets a copy of the tree,
// which does not contain itself, and the tree keeps its value (a move cannot empty it without
// deleting the descendant). A descendant rebuilt in place first (setInt, setPrintableString,
// parse) is still held by its parent and is found as a descendant all the same.
TEST(ASN1Object, AssigningATreeIntoItsOwnDescendantCopiesIt)
{
    // Ways to change the descendant before the assignment; the first does nothing and serves as
    // the plain case. An ASSERT that fails in a lambda leaves just that lambda, and the loop goes
    // on.
    const std::function<void(ASN1Object&)> rebuilds[] = {
        [](ASN1Object&) {},
        [](ASN1Object& node) { ASSERT_TRUE(node.setInt(7)); },
        [](ASN1Object& node) { ASSERT_TRUE(node.setPrintableString(UniString("Hi"))); },
        [](ASN1Object& node) { ASSERT_TRUE(node.parse(fromHex("31 03 02 01 09"))); },
    };
    // Runs parallel to the array above, entry by entry. A new rebuild needs its name at the same
    // position.
    const char* const names[] = {"as parsed", "setInt", "setPrintableString", "parse"};
    for (std::size_t r = 0; r < std::size(rebuilds); ++r) {
        for (const bool move : {true, false}) {
            SCOPED_TRACE(std::string(names[r]) + (move ? ", move" : ", copy"));
            ASN1Object tree = parsed("30 07 30 05 30 03 02 01 05");
            // The innermost SEQUENCE, two levels below the root. The pointer is used throughout
            // the round, so rebuilding and assigning must keep the node object in place.
            ASN1Object* const descendant = (*tree[0])[0];
            rebuilds[r](*descendant);
            EXPECT_EQ(descendant->parent, tree[0]);
            const std::string before = hexText(encode(tree));
            // For the tree as parsed this is 4. Afterwards the two outer nodes and a copy of all 4
            // make 6, the number expected at the end.
            const int nodesBefore = countNodes(tree);
            if (move)
                *descendant = std::move(tree);
            else
                *descendant = tree;
            // The node stays where it was, holding the tree's former value.
            EXPECT_EQ(descendant->parent, tree[0]);
            EXPECT_EQ(hexText(encode(*descendant)), before);
            EXPECT_EQ(tree.childCount(), 1);
            // Four octets printed as two digits and a space make 12 characters: the headers of the
            // two nodes above the descendant. The expected text keeps these headers as they were
            // before the assignment, length octets included.
            EXPECT_EQ(hexText(encode(tree)), before.substr(0, 12) + before);
            // No node is its own ancestor, and the tree holds its two nodes above the copy.
            EXPECT_EQ(countNodes(tree), nodesBefore + 2);
        }
    }
}

// A node may be parsed from its own content octets: the parser copies them before it clears
// the node.
TEST(ASN1Object, ParsingANodesOwnContent)
{
    // The five content octets are a complete SEQUENCE. The view passed to parse points into the
    // storage that parsing replaces.
    ASN1Object wrapped = parsed("04 05 30 03 02 01 07");
    ASSERT_TRUE(wrapped.parse(wrapped.contentView()));
    EXPECT_EQ(hexText(encode(wrapped)), "30 03 02 01 07");
    ASN1Object again = parsed("04 05 30 03 02 01 08");
    // The same through the buffer form, which the node keeps as well and which is also replaced.
    ASSERT_TRUE(again.parse(again.contentBytes()));
    EXPECT_EQ(hexText(encode(again)), "30 03 02 01 08");
    EXPECT_EQ(hexText(again[0]->contentBytes()), "08");
    // A child from its own content, in its tree.
    ASN1Object tree = parsed("30 07 04 05 30 03 02 01 09");
    ASSERT_TRUE(tree[0]->parse(tree[0]->contentView()));
    EXPECT_EQ(hexText((*tree[0])[0]->contentView()), "09");
}

#if defined(__SANITIZE_ADDRESS__)
// With AddressSanitizer the nodes bypass the per-thread block cache, so a read through a
// dangling node pointer is reported even when a new node was made since.
TEST(ASN1ObjectDeathTest, ADanglingNodeReadIsReported)
{
    // In this style GoogleTest starts the test program anew for the death statement instead of
    // continuing in a forked copy, its choice for processes that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second node is there to take the freed block if blocks were reused; the read would then
    // find a live node and go unreported. Its flag is set so that such a read ends in abort, whose
    // output lacks the expected message, and the test fails.
    EXPECT_DEATH(
        {
            auto* node = new ASN1Object();
            ASN1Object* const dangling = node;
            delete node;
            auto* next = new ASN1Object();
            next->parsed = true;
            const volatile bool* const read = &dangling->parsed;
            if (*read)
                std::abort();
            delete next;
        },
        "heap-use-after-free");
}
#endif

TEST(ASN1Object, NodesMadeAndFreedOnDifferentThreads)
{
    // Trees built on one thread and dropped on another: nothing is lost or freed twice
    // (LeakSanitizer and AddressSanitizer watch the run).
    std::unique_ptr<ASN1Object> made;
    // The thread is joined at once, so the threads run one after the other. What is tested is
    // memory passing between them, not concurrent access.
    std::thread([&made] { made = std::make_unique<ASN1Object>(parsed("30 06 02 01 01 02 01 02")); }).join();
    ASSERT_TRUE(made);
    EXPECT_EQ(hexText(encode(*made)), "30 06 02 01 01 02 01 02");
    ASN1Object here = parsed("30 08 30 06 02 01 01 02 01 02");
    // Frees one tree completely and the children of another here, then builds a new one, so that
    // blocks from the main thread can be used again on this thread.
    std::thread([&made, &here] {
        made.reset();
        here.clear();
        ASN1Object again = parsed("30 03 02 01 07");
        EXPECT_EQ(hexText(encode(again)), "30 03 02 01 07");
    }).join();
    EXPECT_EQ(here.childCount(), 0);
    // The main thread builds once more after its former nodes were freed elsewhere.
    EXPECT_EQ(hexText(encode(parsed("30 03 02 01 09"))), "30 03 02 01 09");
}

TEST(ASN1Object, IndexOutsideTheChildrenThrows)
{
    ASN1Object seq = parsed("30 09 02 01 01 02 01 02 02 01 03");
    EXPECT_EQ(hexText(seq[2u]->contentBytes()), "03");
    // With three children, index 3 is the first one outside. A try block is used instead of
    // EXPECT_THROW because the message is compared as well, letter by letter.
    try {
        seq[3];
        ADD_FAILURE();
    } catch (const IndexException& e) {
        EXPECT_STREQ(e.what(), "IndexExcepiton [3,3]");
    }
    EXPECT_THROW(seq[-1], IndexException);
    const ASN1Object& constSeq = seq;
    // The const access must check its index too, and a handler for BaseException must be enough to
    // catch the error.
    EXPECT_THROW(constSeq[7u], BaseException);
}

TEST(ASN1Object, KindIgnoresTheClass)
{
    ASN1Object tagged = parsed("82 01 05");
    EXPECT_TRUE(tagged.isInteger());
    EXPECT_TRUE(tagged.isOfType("INTEGER"));
    int value = 0;
    // The null context is passed in reads that succeed; the failing reads in Getters use a real
    // one and look for its error report.
    EXPECT_TRUE(tagged.getInt(nullptr, value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(parsed("82 01 1A").getInt(nullptr, value));
    EXPECT_EQ(value, 26);

    EXPECT_TRUE(parsed("30 00").isSequence());
    EXPECT_TRUE(parsed("31 00").isSet());
    EXPECT_TRUE(parsed("06 01 2A").isObjectIdentifier());
    EXPECT_TRUE(parsed("03 01 00").isBitString());
    EXPECT_TRUE(parsed("0C 00").isTextString());
    EXPECT_TRUE(parsed("14 00").isTextString());
    // A BMPString does not count as a text string here, unlike UTF8String and T61String.
    EXPECT_FALSE(parsed("1E 00").isTextString());
    EXPECT_EQ(parsed("30 00").getTypeName(), "SEQUENCE_OF");
}

TEST(ASN1Object, Getters)
{
    CTX_SCOPE("Getters");
    int value = 0;
    EXPECT_TRUE(parsed("02 02 01 00").getInt(ctx, value));
    EXPECT_EQ(value, 256);
    EXPECT_FALSE(parsed("04 01 05").getInt(ctx, value));
    EXPECT_NE(errorReport().find("!isInt"), std::string::npos);
    EXPECT_TRUE(asn1Object2T(ctx, parsed("02 01 07"), value));
    EXPECT_EQ(value, 7);
    // asn1Object2T reports a wrong type with its own text, "no int", where getInt says "!isInt".
    EXPECT_FALSE(asn1Object2T(ctx, parsed("05 00"), value));
    EXPECT_NE(errorReport().find("no int"), std::string::npos);
    // The content octets read as an unsigned number: one beyond int fails rather than reading
    // a wrong number.
    EXPECT_TRUE(parsed("02 04 7F FF FF FF").getInt(ctx, value));
    EXPECT_EQ(value, INT_MAX);
    // The first two are 2^31, one more than INT_MAX, without and with a leading zero octet. The
    // third is 2^64, whose lower 32 bits are all zero: a reader that cut it down would return 0.
    for (const char* large : {"02 04 80 00 00 00", "02 05 00 80 00 00 00", "02 09 01 00 00 00 00 00 00 00 00"}) {
        SCOPED_TRACE(large);
        // A value that none of the inputs would give, so the last check shows that a refused read
        // leaves it alone.
        value = 1;
        EXPECT_FALSE(parsed(large).getInt(ctx, value));
        EXPECT_NE(errorReport().find("is no int"), std::string::npos) << errorReport();
        EXPECT_FALSE(asn1Object2T(ctx, parsed(large), value));
        EXPECT_NE(errorReport().find("is no int"), std::string::npos) << errorReport();
        EXPECT_EQ(value, 1);
    }
    // The identifier alone makes it an INTEGER, so the type check passes; the decoding then fails
    // because the node was not parsed.
    ASN1Object notParsed;
    notParsed.identifierOctets = fromHex("02");
    EXPECT_FALSE(notParsed.getInt(ctx, value));
    EXPECT_NE(errorReport().find("decode failed"), std::string::npos);

    std::string narrow;
    EXPECT_TRUE(parsed("13 03 41 42 43").getPrintableString(ctx, narrow));
    EXPECT_EQ(narrow, "ABC");
    // The getter accepts PrintableString alone. An IA5String is refused although its content is
    // plain ASCII; getAnyString below reads it.
    EXPECT_FALSE(parsed("16 01 41").getPrintableString(ctx, narrow));
    EXPECT_NE(errorReport().find("!isPrintableString"), std::string::npos);

    UniString text;
    EXPECT_TRUE(parsed("0C 02 C3 A4").getAnyString(ctx, text));
    EXPECT_EQ(text, std::wstring(L"\u00e4"));
    EXPECT_TRUE(parsed("14 02 C2 65").getAnyString(ctx, text));
    EXPECT_EQ(text, std::wstring(L"\u00e9"));
    EXPECT_TRUE(parsed("16 02 61 40").getAnyString(ctx, text));
    EXPECT_EQ(text, std::wstring(L"a@"));
    // getAnyString covers character strings. An OCTET STRING is refused even if its octets happen
    // to be text.
    EXPECT_FALSE(parsed("04 01 05").getAnyString(ctx, text));
    EXPECT_NE(errorReport().find("unsupported ASN1 Type TagType(5) Tag(4)"), std::string::npos);

    ByteBuffer octets;
    EXPECT_TRUE(parsed("04 02 AB CD").getOctetString(ctx, octets));
    EXPECT_EQ(hexText(octets), "AB CD");
    EXPECT_FALSE(parsed("02 01 05").getOctetString(ctx, octets));
    EXPECT_NE(errorReport().find("!isOctetString"), std::string::npos);

    std::string valueText;
    parsed("02 01 05").getValueText(valueText, true);
    EXPECT_EQ(valueText, "INTEGER 5");
}

TEST(ASN1Object, SettersRebuildTheNode)
{
    ASN1Object node = parsed("02 01 05");
    EXPECT_TRUE(node.setInt(300));
    EXPECT_EQ(hexText(encode(node)), "02 02 01 2C");
    // A setter replaces the kind as well as the value: the former INTEGER becomes a
    // PrintableString.
    EXPECT_TRUE(node.setPrintableString(UniString("Hi")));
    EXPECT_EQ(hexText(encode(node)), "13 02 48 69");
    // A constructed node rebuilt as a primitive one keeps none of its children.
    ASN1Object seq = parsed("30 03 02 01 05");
    EXPECT_TRUE(seq.setInt(1));
    EXPECT_EQ(seq.childCount(), 0);
    EXPECT_EQ(hexText(encode(seq)), "02 01 01");
}

TEST(ASN1Object, ComparePrimitiveValues)
{
    ASN1Object upper = parsed("30 08 13 03 41 42 43 02 01 05");
    ASN1Object lower = parsed("30 08 13 03 61 62 63 02 01 05");
    // Equal in all it has, but one value short: the number of values must match as well.
    ASN1Object shorter = parsed("30 05 13 03 41 42 43");
    ASN1Object other = parsed("30 08 13 03 41 42 44 02 01 05");
    EXPECT_TRUE(upper.comparePrimitivValues(lower));
    EXPECT_FALSE(upper.comparePrimitivValues(shorter));
    EXPECT_FALSE(upper.comparePrimitivValues(other));
    ASN1Object empty;
    // A node without any value does not even equal itself, so two missing values cannot pass as a
    // match.
    EXPECT_FALSE(empty.comparePrimitivValues(empty));

    std::vector<std::string> values;
    upper.listPrimitivValues(values);
    EXPECT_EQ(values, (std::vector<std::string>{"ABC", "5"}));

    EXPECT_TRUE(upper.compareBytes(fromHex("30 08 13 03 41 42 43 02 01 05")));
    // compareBytes works on the encoding, so 41 and 61 differ here although the value comparison
    // above ignores the case.
    EXPECT_FALSE(upper.compareBytes(lower));
}

TEST(ASN1Object, TraverseShortLine)
{
    ASN1Object seq = parsed("30 06 02 01 04 02 01 05");
    std::ostringstream line;
    // The caller supplies the path, and the node prints it as given. It is not worked out from the
    // node's place in its tree.
    seq[1]->traverseShort(line, {1});
    EXPECT_EQ(line.str(), "-1  (0)INTEGER[2,02 :1,01 ]5\r\n");

    std::ostringstream dump;
    seq.traverseShort(dump, {});
    EXPECT_EQ(dump.str(),
              "  (2)SEQUENCE_OF[16,30 :0,06 ]\r\n"
              "-0  (0)INTEGER[2,02 :1,01 ]4\r\n"
              "-1  (0)INTEGER[2,02 :1,01 ]5\r\n");
}

TEST(ASN1Object, TraverseTimesAndFullDump)
{
    std::ostringstream time;
    parsed("18 0F 32 30 32 36 30 33 31 35 31 34 33 30 30 30 5A").traverseShort(time, {});
    EXPECT_EQ(time.str(), "  (0)UTCTIME[24,18 :15,0F ]2026-03-15, 14:30:00 GMT\r\n");

    std::ostringstream full;
    parsed("30 07 02 01 05 04 02 01 02").traverseFull(full, {});
    // Children stand one space in, by their depth of 1. The SEQUENCE has no line of its own and
    // adds the blank line at the end.
    EXPECT_EQ(full.str(), " 5\r\n [ 01 02 ]\r\n\r\n");

    // A long octet string wraps after every 16th octet, indented by the depth plus 2.
    ByteBuffer twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(static_cast<BYTE>(i));
    ByteBuffer encoded = fromHex("04 14");
    encoded.insert(encoded.size(), twenty);
    std::ostringstream wrapped;
    parsed(hexText(encoded).c_str()).traverseFull(wrapped, {});
    EXPECT_EQ(wrapped.str(), "[ 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n  10 11 12 13 ]\r\n");
}

TEST(ASN1Object, ClearKeepsTheEncodingFlags)
{
    ASN1Object node(1, 1);
    // The input is in short definite form. Both flags must still be set after the clear, so
    // neither parsing it nor clearing the node may reset them.
    ASSERT_TRUE(node.parse(fromHex("30 03 02 01 05")));
    node.clear();
    EXPECT_FALSE(node.parsed);
    EXPECT_EQ(node.childCount(), 0);
    EXPECT_EQ(node.identifierOctets.size(), 0);
    EXPECT_EQ(node.lengthOctets.size(), 0);
    EXPECT_EQ(node.decodedLength, 0);
    // The flags say how the node is to be encoded and are not part of its value, so a node can be
    // cleared and filled again without setting them anew.
    EXPECT_TRUE(node.lengthAlwaysLong);
    EXPECT_TRUE(node.encodeIndefinite);
}

} // namespace
