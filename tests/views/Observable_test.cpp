/*
 * Checks the two-way link between observables and observers: registering enters each side in the
 * other's list, and removal or destruction of either side must take the entries out of both. A
 * recording observer stores the source of each update and can run an action in the middle of a
 * pass, which lets the tests change the registrations while a notification is under way. The last
 * test reads the trace output of the same calls.
 */
#include "views/Observable.h"

#include "platform/TraceAddress.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records every notification; an optional action runs inside update.
class RecordingObserver : public ObserverT<Observable> {
public:
    // Without a log only sources is filled; a shared log shows the order of calls across several
    // observers.
    explicit RecordingObserver(std::vector<std::string>* log = nullptr, std::string name = "")
        : log(log), name(std::move(name))
    {
    }
    ~RecordingObserver() = default;
    void update(Observable* source) override
    {
        // Source and name are recorded before the action runs, so an action already sees its own
        // call in the log.
        sources.push_back(source);
        if (log)
            log->push_back(name);
        if (onUpdate)
            onUpdate();
    }

    std::vector<Observable*> sources;
    // Not owned; the vector has to outlive the observer.
    std::vector<std::string>* log;
    std::string name;
    std::function<void()> onUpdate;
};

std::string hex(const void* p)
{
    char text[32];
    // The # flag adds the 0x prefix; with 16 digits and the terminator that makes 19 characters,
    // well within the buffer.
    std::snprintf(text, sizeof text, "%#lx", platform::traceAddress(p));
    return text;
}

TEST(ObservableTest, NotifiesInRegistrationOrderAndCountsDoubleRegistrations)
{
    std::vector<std::string> log;
    Observable subject;
    RecordingObserver a(&log, "a"), b(&log, "b");
    subject.addObserver(&a);
    subject.addObserver(&b);
    subject.addObserver(&a);
    // A double registration is kept on the observer's side as well, once for each entry.
    EXPECT_EQ(a.getObservables(), std::vector<Observable*>({&subject, &subject}));

    subject.notifyObservers();
    EXPECT_EQ(log, std::vector<std::string>({"a", "b", "a"}));
    EXPECT_EQ(a.sources, std::vector<Observable*>({&subject, &subject}));

    // One removal takes one entry: a stays registered once.
    subject.removeObserver(&a);
    // Drops the first pass, so that the comparison sees only what follows the removal. Of a, b, a
    // the first a has gone, which leaves b, a; taking the last one would give a, b.
    log.clear();
    subject.notifyObservers();
    EXPECT_EQ(log, std::vector<std::string>({"b", "a"}));
}

TEST(ObservableTest, ObserverAddedDuringNotificationIsNotifiedInTheSamePass)
{
    std::vector<std::string> log;
    Observable subject;
    RecordingObserver late(&log, "late");
    RecordingObserver first(&log, "first");
    first.onUpdate = [&] {
        // The log holds just "first" at its first update, so late is added once, while the pass is
        // running.
        if (late.sources.empty() && log.size() == 1)
            subject.addObserver(&late);
    };
    subject.addObserver(&first);
    subject.notifyObservers();
    EXPECT_EQ(log, std::vector<std::string>({"first", "late"}));
}

TEST(ObservableTest, ObserverDestroyedByAnEarlierUpdateIsNotCalled)
{
    Observable subject;
    RecordingObserver killer;
    auto doomed = std::make_unique<RecordingObserver>();
    // Destroys the second observer while the list that holds it is being walked; its entry must go
    // before the pass reaches it.
    killer.onUpdate = [&] { doomed.reset(); };
    subject.addObserver(&killer);
    subject.addObserver(doomed.get());
    subject.notifyObservers();
    EXPECT_EQ(subject.getObservers(), std::vector<ObserverT<Observable>*>({&killer}));
}

TEST(ObservableTest, EitherSideDestroyedFirstLeavesNoDanglingEntry)
{
    {
        // Observer first.
        Observable one, two;
        auto observer = std::make_unique<RecordingObserver>();
        one.addObserver(observer.get());
        two.addObserver(observer.get());
        one.addObserver(observer.get());
        // The observer stands twice in one and once in two; its destruction has to clear all three
        // entries.
        observer.reset();
        EXPECT_TRUE(one.getObservers().empty());
        EXPECT_TRUE(two.getObservers().empty());
        one.notifyObservers();
    }
    {
        // Observable first.
        RecordingObserver observer, other;
        auto subject = std::make_unique<Observable>();
        Observable survivor;
        subject->addObserver(&observer);
        survivor.addObserver(&observer);
        subject->addObserver(&observer);
        subject->addObserver(&other);
        // The observer's list goes from subject, survivor, subject to survivor alone; both entries
        // of the destroyed subject go and the other link stays usable.
        subject.reset();
        EXPECT_EQ(observer.getObservables(), std::vector<Observable*>({&survivor}));
        EXPECT_TRUE(other.getObservables().empty());
        survivor.notifyObservers();
        EXPECT_EQ(observer.sources, std::vector<Observable*>({&survivor}));
    }
}

TEST(ObservableTest, TraceLines)
{
    const std::string file = testing::TempDir() + "observable_trace.txt";
    Observable subject;
    RecordingObserver observer, stranger;
    {
        TraceCapture trace(file);
        subject.notifyObservers();  // nothing registered: only the scope
        subject.removeObserver(&stranger);  // not registered: no line
        EXPECT_EQ(trace.text().find("this="), std::string::npos) << trace.text();

        subject.addObserver(&observer);
        subject.notifyObservers();
        subject.removeObserver(&observer);
        // The cast yields the address of the base part, the type under which the observer is
        // registered.
        const std::string s = hex(&subject), o = hex(static_cast<ObserverT<Observable>*>(&observer));
        const std::string text = trace.text();
        // Each line is searched for anywhere in the text, so their order is not checked.
        for (const std::string& line : {"this=" + s + ", obs(" + o + ")", "this=" + o + ", obs=" + s,
                                        "this=" + s + ", observers[0](" + o + ")"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

} // namespace
