#include "views/Observable.h"

#include "foundation/core/ContextCpp.h"
#include "platform/TraceAddress.h"

#include <algorithm>

using platform::traceAddress;

template <class O>
void ObserverT<O>::addObservable(O* observable)
{
    CTX_SCOPE("addObservable");
    observables.push_back(observable);
    ctxPrintf(ctx, "this=%#lx, obs=%#lx", traceAddress(this), traceAddress(observable));
}

template <class O>
void ObserverT<O>::removeObservable(O* observable)
{
    CTX_SCOPE("removeObservable");
    auto it = std::find(observables.begin(), observables.end(), observable);
    if (it == observables.end())
        return;
    observables.erase(it);
    ctxPrintf(ctx, "this=%#lx, obs=%#lx", traceAddress(this), traceAddress(observable));
}

template <class O>
void ObserverT<O>::removeObservables()
{
    CTX_SCOPE("removeObservables");
    // removeObserver only touches the observable's list, never this one, so the loop is safe.
    for (size_t i = 0; i < observables.size(); ++i) {
        ctxPrintf(ctx, "this=%#lx, observables[%d]=%#lx", traceAddress(this), int(i),
                  traceAddress(observables[i]));
        observables[i]->removeObserver(this);
    }
}

template <class O>
ObserverT<O>::~ObserverT()
{
    CTX_SCOPE("~ObserverT");
    ctxPrintf(ctx, "this=%#lx", traceAddress(this));
    removeObservables();
}

template class ObserverT<Observable>;

void Observable::addObserver(ObserverT<Observable>* observer)
{
    CTX_SCOPE("addObserver");
    ctxPrintf(ctx, "this=%#lx, obs(%#lx)", traceAddress(this), traceAddress(observer));
    observers.push_back(observer);
    observer->addObservable(this);
}

void Observable::removeObserver(ObserverT<Observable>* observer)
{
    CTX_SCOPE("removeObserver");
    auto it = std::find(observers.begin(), observers.end(), observer);
    if (it == observers.end())
        return;
    observers.erase(it);
    ctxPrintf(ctx, "this=%#lx, obs(%#lx)", traceAddress(this), traceAddress(observer));
}

void Observable::notifyObservers()
{
    CTX_SCOPE("notifyObservers");
    // The size is read again after every call: an observer appended by an update is notified
    // in this pass, and one removed by an update cannot make the index run past the end.
    for (size_t i = 0; i < observers.size(); ++i) {
        ObserverT<Observable>* observer = observers[i];
        ctxPrintf(ctx, "this=%#lx, observers[%d](%#lx)", traceAddress(this), int(i),
                  traceAddress(observer));
        observer->update(this);
    }
}

Observable::~Observable()
{
    CTX_SCOPE("~Observable");
    // removeObservable only touches the observer's list.
    for (size_t i = 0; i < observers.size(); ++i) {
        ctxPrintf(ctx, "this=%#lx, observers[%d](%#lx)", traceAddress(this), int(i),
                  traceAddress(observers[i]));
        observers[i]->removeObservable(this);
    }
}
