// Scheduled events of the peripheral and device models.
//
// An Event is a reusable object owned by the model that schedules it; it is
// in the queue at most once, so rescheduling moves it instead of adding a
// stale copy. The queue holds only a handful of events at a time (the board
// has a few dozen Event objects, three to five of them pending in a
// measurement), so it is an array sorted latest first: the next event is the
// last element, firing it removes it without moving any other, and
// scheduling shifts only the events due before the new time. Events of the
// same time fire in the order they were scheduled; the array's order alone
// keeps that (a scheduled event goes behind every one of its time), so a
// compare is one of times. It allocates nothing once the array has grown to
// the number of Event objects.
#pragma once
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <vector>

#include "sim/core/clock_units.h"

namespace sim {

class EventQueue;

class Event {
public:
    // The callback receives the time the event was scheduled for (the chip's
    // clock may already be a few cycles past it).
    using Callback = std::function<void(Picos when)>;
    using Function = void (*)(void* context, Picos when);

    Event(EventQueue& queue, Function function, void* context);
    // A callback that captures a pointer or two (the usual [this] or
    // [this, index]) is kept in the event and called through a plain function
    // pointer: firing an event costs one indirect call.
    template <class F, std::enable_if_t<std::is_trivially_copyable_v<F> && sizeof(F) <= 16 &&
                                            alignof(F) <= alignof(void*) && std::is_invocable_v<F&, Picos>,
                                        int> = 0>
    Event(EventQueue& queue, F callback) : Event(queue, &call_stored<F>, nullptr) {
        context_ = stored_;
        ::new (static_cast<void*>(stored_)) F(callback);
    }
    Event(EventQueue& queue, Callback callback);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void schedule_at(Picos when);  // replaces an earlier schedule
    void cancel();                 // (inline below: most cancels find nothing queued)
    bool pending() const { return index_ >= 0; }
    Picos time() const { return time_; }

private:
    friend class EventQueue;
    struct Unqueued {};
    // The queue's sentinel: it takes no room in the array.
    Event(EventQueue& queue, Unqueued) : queue_(queue), function_(nullptr), context_(nullptr) {}
    template <class F>
    static void call_stored(void* stored, Picos when) {
        (*std::launder(static_cast<F*>(stored)))(when);
    }
    static void call_function(void* callback, Picos when) { (*static_cast<Callback*>(callback))(when); }
    void fire() { function_(context_, time_); }

    EventQueue& queue_;
    Function function_;
    void* context_;
    alignas(void*) unsigned char stored_[16];
    Callback callback_;  // a callback that is not kept in stored_
    Picos time_ = kNever;
    int32_t index_ = -1; // position in the queue's array, -1 when not queued
};

class EventQueue {
public:
    EventQueue() {
        storage_.resize(64);
        order_ = storage_.data();
        order_[0] = &sentinel_;
    }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    ~EventQueue();

    // Time of the earliest event, kNever when empty.
    Picos next_time() const { return next_time_; }
    // The earlier of next_time() and the limit (the chip's run end): one
    // compare per step tells whether anything is to be done.
    Picos deadline() const { return deadline_; }
    void set_limit(Picos t) {
        limit_ = t;
        refresh();
    }
    bool empty() const { return size_ == 1; }
    std::size_t size() const { return size_ - 1; }

    // Fires every event due at or before now, earliest first; events that the
    // callbacks schedule for now or earlier fire in the same call.
    void fire_due(Picos now);
    // Fires the earliest event only (its time must be <= now).
    void fire_next();

private:
    friend class Event;
    void schedule(Event* e, Picos when);
    [[gnu::noinline]] void move(Event* e, Picos when);
    void schedule_never(Event* e);
    void remove(Event* e);
    // Every Event object may be queued at once: the array has room for all
    // of them (and the sentinel) from their construction on.
    void add_event() {
        if (++events_ + 1 > storage_.size()) {
            storage_.resize(storage_.size() * 2);
            order_ = storage_.data();
        }
    }
    void place(std::size_t i, Event* e) {
        order_[i] = e;
        e->index_ = static_cast<int32_t>(i);
    }
    // Takes the earliest event off the queue.
    Event* pop_next() {
        Event* e = order_[--size_];
        e->index_ = -1;
        refresh();
        return e;
    }
    void refresh() {
        next_time_ = order_[size_ - 1]->time_;
        deadline_ = next_time_ < limit_ ? next_time_ : limit_;
    }

    // Stands first in order_, at kNever and after every other event: the
    // array is never empty, and nothing passes it. It is never fired.
    Event sentinel_{*this, Event::Unqueued{}};
    std::vector<Event*> storage_;  // order_ points into it; only its size grows
    Event** order_ = nullptr;      // latest first: the next event is order_[size_ - 1]
    std::size_t size_ = 1;         // the sentinel included
    std::size_t events_ = 0;       // Event objects made for this queue
    Picos next_time_ = kNever;
    Picos limit_ = kNever;
    Picos deadline_ = kNever;
};

inline Event::Event(EventQueue& queue, Function function, void* context)
    : queue_(queue), function_(function), context_(context) {
    queue_.add_event();
}

inline void Event::schedule_at(Picos when) { queue_.schedule(this, when); }

inline void Event::cancel() {
    if (pending()) {
        queue_.remove(this);
    }
}

}  // namespace sim
