// Observers with registration on both sides: an Observable knows the observers it notifies and
// each ObserverT<Observable> knows the observables it is registered with, so whichever of the
// two is destroyed first unregisters itself from the other. Neither side owns the other.
// Registration always goes through Observable::addObserver; addObservable is its second half.
// GUI thread only: nothing here is synchronised.
#pragma once

#include <vector>

class Observable;

template <class O>
class ObserverT {
public:
    // Called by the observable's notifyObservers with that observable.
    virtual void update(O* source) = 0;

    void addObservable(O* observable);
    // Removes the first entry equal to `observable`, if any.
    void removeObservable(O* observable);
    // Unregisters this observer from every observable it knows; its own list is not changed.
    void removeObservables();

    const std::vector<O*>& getObservables() const { return observables; }

protected:
    ObserverT() = default;
    // Not virtual: observers are never deleted through this base (hence protected).
    ~ObserverT();
    ObserverT(const ObserverT&) = delete;
    ObserverT& operator=(const ObserverT&) = delete;

private:
    std::vector<O*> observables;
};

class Observable {
public:
    Observable() = default;
    ~Observable();
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    // Appends the observer (a second registration is a second entry) and tells it.
    void addObserver(ObserverT<Observable>* observer);
    // Removes the first entry equal to `observer`, if any.
    void removeObserver(ObserverT<Observable>* observer);
    // Calls update(this) of every observer in order; an observer added during the pass is
    // notified in the same pass.
    void notifyObservers();

    const std::vector<ObserverT<Observable>*>& getObservers() const { return observers; }

private:
    std::vector<ObserverT<Observable>*> observers;
};

extern template class ObserverT<Observable>;
