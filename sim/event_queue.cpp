#include "sim/event_queue.h"

#include <utility>

namespace sim {

Event::Event(EventQueue& queue, Callback callback)
    : queue_(queue), function_(&Event::call_function), context_(&callback_), callback_(std::move(callback)) {}

Event::~Event() { cancel(); }

void Event::schedule_at(Picos when) { queue_.schedule(this, when); }

EventQueue::~EventQueue() {
    for (std::size_t i = 0; i < size_; ++i) {
        order_[i]->index_ = -1;  // the sentinel's stays -1: it is not pending
    }
}

void EventQueue::fire_next() { pop_next()->fire(); }

void EventQueue::grow() {
    storage_.resize(storage_.size() * 2);
    order_ = storage_.data();
}

// The event takes its new place; the ones it passes shift by one. Being
// scheduled last, it goes behind every other event of the same time.
void EventQueue::schedule(Event* e, Picos when) {
    if (when == kNever) {
        schedule_never(e);
        return;
    }
    e->time_ = when;
    Event** const o = order_;
    std::size_t i;
    if (e->index_ < 0) {
        if (size_ == storage_.size()) {
            grow();
            schedule(e, when);
            return;
        }
        i = size_++;
    } else {
        i = static_cast<std::size_t>(e->index_);
        // Moved earlier: towards the back, past the events now after it.
        const std::size_t n = size_;
        while (i + 1 < n && o[i + 1]->time_ > when) {
            place(i, o[i + 1]);
            ++i;
        }
    }
    // Towards the front, past the events that now come before it: every
    // event of an earlier or the same time (the sentinel's kNever stops it).
    while (o[i - 1]->time_ <= when) {
        place(i, o[i - 1]);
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
    if (size_ == storage_.size()) {
        grow();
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
