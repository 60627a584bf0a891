// PcScHandle: one PC/SC handle, a resource-manager context (SCARDCONTEXT) or a card connection
// (SCARDHANDLE), held in a small heap cell of its own so that the library can write a new handle
// in place. 0 means not set.
//
//     PcScHandle card;                 // not set
//     dll.connect(context, "Reader", PcSc::SHARE_EXCLUSIVE, PcSc::PROTOCOL_T1, card, active);
//     if (card.isSet()) ...
//     card.clear();
//
// The value has the platform's handle type: pcsc-lite's handles are `long`, 64 bits wide here,
// and a narrower cell would cut them (the binding checks the type against pcsc-lite's).
#pragma once

#include <memory>

class PcScHandle {
public:
    using Value = long;

    PcScHandle() : cell(std::make_unique<Value>(0)) {}
    PcScHandle(const PcScHandle&) = delete;
    PcScHandle& operator=(const PcScHandle&) = delete;

    bool isSet() const { return *cell != 0; }
    Value get() const { return *cell; }
    void set(Value value) { *cell = value; }
    void clear() { *cell = 0; }
    // Where the library writes a handle it creates.
    Value* cellAddress() { return cell.get(); }

private:
    std::unique_ptr<Value> cell;
};
