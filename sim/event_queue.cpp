#include "sim/event_queue.h"

#include <utility>

namespace sim {

Event::Event(EventQueue& queue, Callback callback)
    : queue_(queue), function_(&Event::call_function), context_(&callback_), callback_(std::move(callback)) {}

Event::~Event() { cancel(); }

void Event::schedule_at(Picos when) { queue_.schedule(this, when); }

void Event::cancel() {
    if (pending()) {
        queue_.remove(this);
    }
}

EventQueue::~EventQueue() {
    for (Event* e : order_) {
        e->index_ = -1;  // the sentinel's stays -1: it is not pending
    }
}

void EventQueue::fire_due(Picos now) {
    if (now == kNever) {
        now = kNever - 1;  // the sentinel stays; an event at kNever is one that never comes
    }
    while (next_time_ <= now) {  // the sentinel's kNever ends the loop
        Event* e = pop_next();
        e->fire();
    }
}

void EventQueue::fire_next() {
    Event* e = pop_next();
    e->fire();
}

// The event takes its new place; the ones it passes shift by one. A new
// scheduling number makes it later than every other event of the same time.
void EventQueue::schedule(Event* e, Picos when) {
    e->time_ = when;
    e->seq_ = next_seq_++;
    std::size_t i;
    if (e->index_ < 0) {
        i = order_.size();
        order_.push_back(e);
    } else {
        i = static_cast<std::size_t>(e->index_);
        // Moved earlier: towards the back, past the events now after it.
        const std::size_t n = order_.size();
        while (i + 1 < n && before(e, order_[i + 1])) {
            place(i, order_[i + 1]);
            ++i;
        }
    }
    // Towards the front, past the events that now come before it (the sentinel comes before none).
    while (before(order_[i - 1], e)) {
        place(i, order_[i - 1]);
        --i;
    }
    place(i, e);
    refresh();
}

void EventQueue::remove(Event* e) {
    const std::size_t n = order_.size();
    for (std::size_t i = static_cast<std::size_t>(e->index_); i + 1 < n; ++i) {
        place(i, order_[i + 1]);
    }
    order_.pop_back();
    e->index_ = -1;
    refresh();
}

}  // namespace sim
