// Scheduled events of the peripheral and device models.
//
// An Event is a reusable object owned by the model that schedules it; it is
// in the queue at most once, so rescheduling moves it instead of adding a
// stale copy. The queue is an indexed binary heap of pointers: scheduling,
// moving and cancelling are O(log n) and allocate nothing once the heap has
// grown to the number of Event objects.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/clock_units.h"

namespace sim {

class EventQueue;

class Event {
public:
    // The callback receives the time the event was scheduled for (the chip's
    // clock may already be a few cycles past it).
    using Callback = std::function<void(Picos when)>;

    Event(EventQueue& queue, Callback callback);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void schedule_at(Picos when);  // replaces an earlier schedule
    void cancel();
    bool pending() const { return index_ >= 0; }
    Picos time() const { return time_; }

private:
    friend class EventQueue;
    EventQueue& queue_;
    Callback callback_;
    Picos time_ = kNever;
    uint64_t seq_ = 0;   // equal times fire in the order they were scheduled
    int32_t index_ = -1; // position in the heap, -1 when not queued
};

class EventQueue {
public:
    EventQueue() { heap_.reserve(64); }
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
    bool empty() const { return heap_.empty(); }
    std::size_t size() const { return heap_.size(); }

    // Fires every event due at or before now, earliest first; events that the
    // callbacks schedule for now or earlier fire in the same call.
    void fire_due(Picos now);
    // Fires the earliest event only (its time must be <= now).
    void fire_next();

private:
    friend class Event;
    void insert(Event* e);
    void remove(Event* e);
    void move(Event* e);  // after e->time_ changed
    bool less(const Event* a, const Event* b) const {
        return a->time_ < b->time_ || (a->time_ == b->time_ && a->seq_ < b->seq_);
    }
    void sift_up(std::size_t i);
    void sift_down(std::size_t i);
    void place(std::size_t i, Event* e) {
        heap_[i] = e;
        e->index_ = static_cast<int32_t>(i);
    }
    void refresh() {
        next_time_ = heap_.empty() ? kNever : heap_[0]->time_;
        deadline_ = next_time_ < limit_ ? next_time_ : limit_;
    }
    void pop_root();

    std::vector<Event*> heap_;
    uint64_t next_seq_ = 0;
    Picos next_time_ = kNever;
    Picos limit_ = kNever;
    Picos deadline_ = kNever;
};

}  // namespace sim
