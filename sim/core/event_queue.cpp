#include "sim/core/event_queue.h"

#include <utility>

namespace sim {

Event::Event(EventQueue& queue, Callback callback) : Event(queue, &Event::call_function, nullptr) {
    context_ = &callback_;
    callback_ = std::move(callback);
}

Event::~Event() { cancel(); }

EventQueue::~EventQueue() {
    for (std::size_t i = 0; i < size_; ++i) {
        order_[i]->index_ = -1;  // the sentinel's stays -1: it is not pending
    }
}

void EventQueue::fire_due(Picos now) {
    if (now == kNever) {
        now = kNever - 1;  // the sentinel stays; an event at kNever is one that never comes
    }
    while (next_time_ <= now) {  // the sentinel's kNever ends the loop
        pop_next()->fire();
    }
}

void EventQueue::fire_next() { pop_next()->fire(); }

// The event takes its new place; the ones it passes shift by one. Being
// scheduled last, it goes behind every other event of the same time. The
// usual event is not queued (it fired, or was never scheduled): it enters
// at the back and moves towards the front.
void EventQueue::schedule(Event* e, Picos when) {
    if (e->index_ >= 0 || when == kNever) {
        move(e, when);
        return;
    }
    e->time_ = when;
    Event** const o = order_;
    const std::size_t back = size_++;  // room for it since its construction
    std::size_t i = back;
    // Past the events that come before it: every one of an earlier or the
    // same time (the sentinel's kNever stops it).
    for (Event* prev; (prev = o[i - 1])->time_ <= when; --i) {
        o[i] = prev;
        prev->index_ = static_cast<int32_t>(i);
    }
    o[i] = e;
    e->index_ = static_cast<int32_t>(i);
    if (i == back) {
        refresh();  // the new earliest; otherwise the earliest stays
    }
}

// A queued event changes its time, or one goes to kNever.
void EventQueue::move(Event* e, Picos when) {
    if (when == kNever) {
        schedule_never(e);
        return;
    }
    e->time_ = when;
    std::size_t i = static_cast<std::size_t>(e->index_);
    // Moved earlier: towards the back, past the events now after it.
    const std::size_t n = size_;
    while (i + 1 < n && order_[i + 1]->time_ > when) {
        place(i, order_[i + 1]);
        ++i;
    }
    while (order_[i - 1]->time_ <= when) {
        place(i, order_[i - 1]);
        --i;
    }
    place(i, e);
    refresh();
}

// At kNever, an event goes just behind the sentinel: after every other one,
// and it never fires.
void EventQueue::schedule_never(Event* e) {
    if (e->index_ >= 0) {
        remove(e);
    }
    for (std::size_t i = size_; i > 1; --i) {
        place(i, order_[i - 1]);
    }
    ++size_;
    e->time_ = kNever;
    place(1, e);
    refresh();
}

void EventQueue::remove(Event* e) {
    Event** const o = order_;
    const std::size_t n = size_;
    for (std::size_t i = static_cast<std::size_t>(e->index_); i + 1 < n; ++i) {
        place(i, o[i + 1]);
    }
    --size_;
    e->index_ = -1;
    refresh();
}

}  // namespace sim
